// The rows of Binance's futures statistics and 1-minute price klines as the trainer's metric series keep them,
// each page read all or nothing but for statistics whose value does not read, which are skipped.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>

#include "adapters/binance/binance_futures_stats.hpp"
#include "bt/db/series.hpp"

namespace kestrune::bt {

// One of the seven statistics series: its stored kind, the series it is read from and its period.
struct FuturesStatKind {
  std::string_view kind;  // "oi_5m" …, also the stored kind and, with "fd_", the coverage key
  adapters::BinanceFuturesStat stat;
  std::string_view period;
  std::int64_t step_ms;

  // One request asks for limit=500 and covers 480 periods, so it always holds its whole chunk.
  std::int64_t chunk_ms() const { return 480 * step_ms; }
};

// "oi_5m", "oi_1h", "glsr_5m", "glsr_1h", "ttar_5m", "ttpr_5m" or "taker_5m"; any other kind is none.
std::optional<FuturesStatKind> futures_stat_kind(std::string_view kind);

// Each element an object whose "timestamp" is a JSON integer in the signed 64-bit range, else "bad ts"; its value
// ("sumOpenInterestValue", "longShortRatio" or "buySellRatio") a decimal text, else the element is skipped; for
// open interest "sumOpenInterest" as the second value when it reads. In the page's order.
std::expected<std::vector<db::FuturesDataRow>, std::string> read_futures_data_rows(const FuturesStatKind& kind,
                                                                                   const boost::json::array& page);

// [open time, …, close, …]: "bad row" for anything but an array of five or more, "bad time" unless the open time
// is a JSON integer, else kline_float_text's texts for the close.
std::expected<db::PriceClose, std::string> read_price_row(const boost::json::value& row);

}  // namespace kestrune::bt
