// The unlock views' reading of Binance answers from outside: the body parsed as the guarded fetch parses it,
// then read as the series the first byte picks (4-hour closes, funding, the two ratios) or as daily candles and
// their price path. Every point of a series has the time its row gave, and a path has one point per candle more.
#include <boost/json/parse.hpp>

#include "adapters/binance/binance_unlock_series.hpp"
#include "fuzz/fuzz_input.hpp"
#include "unlocks/coin_view.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  boost::system::error_code error;
  const auto body = boost::json::parse(choice.rest, error);
  if (error) {
    return 0;
  }
  if (choice.index < adapters::market_series.size()) {
    const auto points = adapters::read_market_series(adapters::market_series[choice.index], body);
    if (points.size() > (body.is_array() ? body.get_array().size() : 0)) {
      __builtin_trap();  // at most one point a row
    }
    return 0;
  }
  std::vector<adapters::DayCandle> rows;
  if (const auto* array = body.if_array()) {
    for (const auto& element : *array) {
      if (auto row = adapters::parse_time_value_row(element)) {
        rows.push_back(*row);
      }
    }
  }
  const auto points = unlocks::price_path_points(rows, 1'700'006'400'000);
  if (!points.empty() && points.size() != rows.size() + 1) {
    __builtin_trap();
  }
  return 0;
}
