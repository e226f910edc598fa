// A USD-M symbol's funding-rate history ("/fapi/v1/fundingRate"): its address and its rows, past settlements
// oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/binance/binance_row_cells.hpp"
#include "adapters/binance/binance_window.hpp"

namespace kestrune::adapters {

struct BinanceFundingRateQuery {
  std::string_view symbol;
  BinanceWindow window;  // no page end: the history reads forwards
};

// "{futures host}/fapi/v1/fundingRate?symbol={}[&startTime={}][&endTime={}][&limit={}]"
std::string binance_funding_rate_url(const BinanceFundingRateQuery& query);

// {"symbol", "fundingRate", "fundingTime", "markPrice"}: the time a JSON integer, the rate a number under the
// feature's rule; the mark price is none when it does not read (older settlements send "").
struct BinanceFunding {
  std::int64_t funding_time = 0;
  double rate = 0;  // a fraction per interval
  std::optional<double> mark_price;
  bool operator==(const BinanceFunding&) const = default;
};

class BinanceFundingAssembly {
 public:
  explicit BinanceFundingAssembly(NumberRule numbers = number_or_text_numbers) : numbers_(numbers) {}
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  RowRead<BinanceFunding> end() const;
  BinanceFunding kept() const;

 private:
  NumberRule numbers_;
  bool object_ = false;
  RowMember<std::int64_t> time_;
  NumberMember rate_;
  NumberMember mark_;
};

RowsRead<BinanceFunding> read_binance_funding(const boost::json::value& answer, const RowRule& rule = {});

}  // namespace kestrune::adapters
