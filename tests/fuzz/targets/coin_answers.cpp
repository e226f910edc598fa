// A coin analysis over the input's messages as the answers of its requests: the eleven market reads, the
// hourly klines, CoinGecko's search and markets entry and the two daily kline lists, in that order (a message
// that is no JSON is a failed request). The record's score stays within 0 to 100 and its texts within their
// limits; every raw message also goes through the number reader and back out through the writers.
#include <array>
#include <cstdlib>
#include <optional>

#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "tools/analysis.hpp"
#include "tools/analysis_branches.hpp"
#include "tools/coin_report.hpp"
#include "tools/jsfmt.hpp"

namespace kestrune::fuzz {
namespace {

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

tools::Answer parse_answer(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  if (error) {
    return std::nullopt;
  }
  return value;
}

void check_writers(std::string_view text) {
  const double number = tools::js_parse_float(text);
  (void)tools::to_fixed_text(number, 4);
  (void)tools::price_text(number);
  (void)tools::compact_usd_text(number);
  (void)tools::signed_pct_text(number, 2);
}

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages = fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  std::array<tools::Answer, 16> answers;
  for (std::size_t index = 0; index < messages.size(); ++index) {
    fuzz::check_writers(messages[index]);
    answers[index] = fuzz::parse_answer(messages[index]);
  }
  std::array<tools::Answer, tools::market_request_count> market;
  std::copy_n(answers.begin(), market.size(), market.begin());
  tools::CoinMetrics record;
  record.ticker = "FUZZ";
  record.symbol = "FUZZUSDT";
  tools::merge_metrics(record, tools::read_market(market).record);
  tools::merge_metrics(record, tools::read_hourly_klines(answers[11]).record);
  if (answers[12] && answers[12]->is_object()) {
    (void)tools::pick_coin_id(answers[12]->get_object(), "fuzz");
  }
  if (answers[13]) {
    tools::apply_coingecko_item(record, *answers[13]);
  }
  record.weekly_volume_median_usd = tools::weekly_median_of(tools::daily_quote_volumes(answers[14]),
                                                              tools::daily_quote_volumes(answers[15]));
  tools::derive_metrics(record);
  if (!record.composite_score || *record.composite_score < 0 || *record.composite_score > 100) {
    std::abort();
  }
  const auto item = tools::build_analysis_item(record);
  if (fuzz::characters(item.at("summary").as_string()) > 900 || fuzz::characters(item.at("report").as_string()) > 3500) {
    std::abort();
  }
  return 0;
}
