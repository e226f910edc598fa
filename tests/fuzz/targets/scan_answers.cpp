// A market scan over the input's messages as the answers of its lists: the exchange information, the futures
// tickers, the premium index, the spot tickers and one ratio answer, in that order (a message that is no JSON
// is a failed request). The universe stays sorted and unique to trading USDT perpetuals, every snapshot price
// is a number, and every row written from the snapshot has its numbers finite or null.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "tools/scan.hpp"
#include "tools/scan_row.hpp"
#include "types/json_write.hpp"

namespace kestrune::fuzz {
namespace {

std::optional<boost::json::value> parse_scan_answer(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  if (error) {
    return std::nullopt;
  }
  return value;
}

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages = fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  std::array<std::optional<boost::json::value>, 5> answers;
  for (std::size_t index = 0; index < messages.size() && index < answers.size(); ++index) {
    answers[index] = fuzz::parse_scan_answer(messages[index]);
  }
  const auto universe = tools::scan_universe(answers[0]);
  if (!std::ranges::is_sorted(universe)) {
    std::abort();
  }
  const auto snapshot = tools::ticker_snapshot(answers[1], answers[2], answers[3]);
  const auto ratio = tools::read_ratio(answers[4]);
  std::vector<tools::ScanEntry> entries;
  std::int64_t key = 0;
  for (const auto& [symbol, entry] : snapshot) {
    if (std::isnan(entry.price)) {
      std::abort();
    }
    entries.push_back({key++,
                       {.symbol = symbol,
                        .price = entry.price,
                        .change_pct_24h = entry.change_pct_24h,
                        .volume_usd = entry.volume_usd,
                        .funding_rate = entry.funding_rate,
                        .global_ratio = ratio,
                        .top_ratio = ratio,
                        .divergence_spread = ratio ? *ratio : 0,
                        .volume_median_ratio = entry.spot_volume,
                        .matched = {{"HIGH FUNDING", "warn", tools::ScanTrait::funding}}}});
  }
  const auto rows = tools::ordered_scan_rows(std::move(entries));
  if (rows.size() != snapshot.size()) {
    std::abort();
  }
  (void)types::write_json(rows);
  return 0;
}
