// A Binance futures statistics page or a 1-minute price kline page as the trainer's metric series read them,
// picked by the first byte (the statistics kind among the seven by the bits above it): statistics all or
// "bad ts", each row from an element in order with a value that was a decimal text; a price row all or one of
// its reader's texts, its open time element 0.
#include <algorithm>
#include <array>
#include <string_view>

#include <boost/json/parse.hpp>

#include "bt/metric_data/metric_rows.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using kestrune::fuzz::check;

constexpr std::array<std::string_view, 7> kinds{"oi_5m", "oi_1h", "glsr_5m", "glsr_1h", "ttar_5m", "ttpr_5m",
                                                "taker_5m"};
constexpr std::array<std::string_view, 5> price_errors{"bad row", "bad time", "kline field not a string",
                                                       "cannot parse float from empty string",
                                                       "invalid float literal"};

void statistics(std::string_view kind_name, const boost::json::array& page) {
  const auto kind = kestrune::bt::futures_stat_kind(kind_name);
  check(kind.has_value());
  const auto rows = kestrune::bt::read_futures_data_rows(*kind, page);
  if (!rows) {
    check(rows.error() == "bad ts");
    return;
  }
  check(rows->size() <= page.size());
  std::size_t at = 0;
  for (const auto& row : *rows) {
    while (at < page.size() && page[at].as_object().at("timestamp").as_int64() != row.ts) {
      ++at;
    }
    check(at < page.size());
    ++at;
  }
}

void prices(const boost::json::array& page) {
  for (const auto& element : page) {
    const auto row = kestrune::bt::read_price_row(element);
    if (!row) {
      check(std::ranges::find(price_errors, row.error()) != price_errors.end());
      continue;
    }
    check(row->open_time == element.as_array().front().as_int64());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  boost::system::error_code error;
  const auto answer = boost::json::parse(input.rest, error);
  if (error || !answer.is_array()) {
    return 0;
  }
  if (input.index == 0) {
    statistics(kinds[input.flags % kinds.size()], answer.get_array());
  } else {
    prices(answer.get_array());
  }
  return 0;
}
