// A Binance klines page read into the trainer's candles: all or nothing, every candle the row it came from in
// order (the open time the row's integer, the trades its integer or 0), an error only with one of the reader's
// texts; the sort of what read ascends and keeps equal times in order.
#include <algorithm>
#include <array>
#include <string_view>

#include <boost/json/parse.hpp>

#include "bt/binance/kline_rows.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  constexpr std::array<std::string_view, 6> errors{
      "kline not an array",       "short kline row",
      "bad open time",            "kline field not a string",
      "cannot parse float from empty string", "invalid float literal"};
  boost::system::error_code error;
  const auto answer = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error || !answer.is_array()) {
    return 0;
  }
  const auto& rows = answer.get_array();
  auto page = kestrune::bt::collect_binance_klines(rows);
  if (!page) {
    check(std::ranges::find(errors, page.error()) != errors.end());
    return 0;
  }
  check(page->size() == rows.size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const auto& row = rows[n].get_array();
    check((*page)[n].open_time == row[0].get_int64());
    check((*page)[n].trades == (row[8].is_int64() ? row[8].get_int64() : 0));
  }
  // Each candle's trades become its place in the page, so the sort's keeping of equal times shows.
  auto sorted = *page;
  for (std::size_t n = 0; n < sorted.size(); ++n) {
    sorted[n].trades = static_cast<std::int64_t>(n);
  }
  kestrune::bt::sort_candles_by_time(sorted);
  for (std::size_t n = 1; n < sorted.size(); ++n) {
    check(sorted[n - 1].open_time < sorted[n].open_time ||
          (sorted[n - 1].open_time == sorted[n].open_time && sorted[n - 1].trades < sorted[n].trades));
  }
  return 0;
}
