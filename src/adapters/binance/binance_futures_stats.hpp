// Every USD-M statistics series under "/futures/data/": open-interest history, the three long/short ratios and the
// taker buy/sell volume, their address and their rows. Each feature brings its own period, range and limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/binance/binance_row_cells.hpp"
#include "adapters/binance/binance_window.hpp"

namespace kestrune::adapters {

enum class BinanceFuturesStat { open_interest, global_accounts, top_accounts, top_positions, taker_volume };

// The series' path segment ("openInterestHist", "globalLongShortAccountRatio" …).
std::string_view binance_futures_stat_path(BinanceFuturesStat stat);

struct BinanceFuturesStatQuery {
  BinanceFuturesStat stat = BinanceFuturesStat::open_interest;
  std::string_view symbol;
  std::string_view period;  // "5m" … "1d"
  BinanceWindow window;
};

// "{futures host}/futures/data/{series}?symbol={}&period={}[&startTime={}][&endTime={}][&limit={}][&endTime={}]"
std::string binance_futures_stat_url(const BinanceFuturesStatQuery& query);

}  // namespace kestrune::adapters

namespace kestrune::adapters {

// One point of a series: open interest in USD with the contracts' base units as the second, or the ratio
// ("longShortRatio", the taker series' "buySellRatio").
struct BinanceFuturesStatRow {
  std::int64_t ts = 0;
  double value = 0;
  std::optional<double> second;  // open interest only, none when it does not read
  bool operator==(const BinanceFuturesStatRow&) const = default;
};

// "timestamp" as every futures-data row's (futures_data_time); the value a number under the feature's rule.
class BinanceFuturesStatAssembly {
 public:
  explicit BinanceFuturesStatAssembly(BinanceFuturesStat stat, NumberRule numbers = number_or_text_numbers);
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  RowRead<BinanceFuturesStatRow> end() const;
  BinanceFuturesStatRow kept() const;

 private:
  NumberRule numbers_;
  std::string_view value_key_;
  bool open_interest_ = false;
  bool object_ = false;
  RowMember<std::int64_t> time_;
  NumberMember value_;
  NumberMember second_;
};

RowsRead<BinanceFuturesStatRow> read_binance_futures_stat(BinanceFuturesStat stat, const boost::json::value& answer,
                                                          const RowRule& rule = {});

}  // namespace kestrune::adapters
