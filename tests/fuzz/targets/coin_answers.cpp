// A coin analysis over the input's messages as the answers of its requests: the eleven market reads, the
// hourly klines, CoinGecko's search and markets entry and the two daily kline lists, in that order (a message
// that is no JSON is a failed request). The record's score stays within 0 to 100 and its texts within their
// limits; every raw message also goes through the number reader and back out through the writers.
#include <array>
#include <cstdlib>
#include <optional>

#include <boost/json/parse.hpp>

#include "control/analysis.hpp"
#include "control/analysis_branches.hpp"
#include "control/coin_report.hpp"
#include "control/jsfmt.hpp"
#include "fuzz/fuzz_input.hpp"

namespace kestrune::fuzz {
namespace {

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

control::Answer parse_answer(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  if (error) {
    return std::nullopt;
  }
  return value;
}

void check_writers(std::string_view text) {
  const double number = control::js_parse_float(text);
  (void)control::to_fixed_text(number, 4);
  (void)control::price_text(number);
  (void)control::compact_usd_text(number);
  (void)control::signed_pct_text(number, 2);
}

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages = fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  std::array<control::Answer, 16> answers;
  for (std::size_t index = 0; index < messages.size(); ++index) {
    fuzz::check_writers(messages[index]);
    answers[index] = fuzz::parse_answer(messages[index]);
  }
  std::array<control::Answer, control::market_request_count> market;
  std::copy_n(answers.begin(), market.size(), market.begin());
  control::CoinMetrics record;
  record.ticker = "FUZZ";
  record.symbol = "FUZZUSDT";
  control::merge_metrics(record, control::read_market(market).record);
  control::merge_metrics(record, control::read_hourly_klines(answers[11]).record);
  if (answers[12] && answers[12]->is_object()) {
    (void)control::pick_coin_id(answers[12]->get_object(), "fuzz");
  }
  if (answers[13]) {
    control::apply_coingecko_item(record, *answers[13]);
  }
  record.weekly_volume_median_usd = control::weekly_median_of(control::daily_quote_volumes(answers[14]),
                                                              control::daily_quote_volumes(answers[15]));
  control::derive_metrics(record);
  if (!record.composite_score || *record.composite_score < 0 || *record.composite_score > 100) {
    std::abort();
  }
  const auto item = control::build_analysis_item(record);
  if (fuzz::characters(item.at("summary").as_string()) > 900 || fuzz::characters(item.at("report").as_string()) > 3500) {
    std::abort();
  }
  return 0;
}
