// Binance's snapshot documents, their addresses and rows: the 24-hour tickers of either market, the USD-M premium
// index (mark, index and funding) and the exchange information. Each is of one symbol, or of every symbol when the
// symbol is empty. A row needs its symbol; the other members are none when they do not read, so each feature
// says which it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/binance/binance_row_cells.hpp"
#include "types/tradfi.hpp"

namespace kestrune::adapters {

std::string binance_ticker_24h_url(bool spot, std::string_view symbol = {});
std::string binance_premium_index_url(std::string_view symbol = {});
std::string binance_exchange_info_url(bool spot = false, std::string_view symbol = {});

struct BinanceTicker24h {
  std::string symbol;
  std::optional<double> last_price;
  std::optional<double> change_pct;    // "priceChangePercent", in percent
  std::optional<double> quote_volume;  // the quote asset's, 24 hours
  bool operator==(const BinanceTicker24h&) const = default;
};

struct BinancePremiumIndex {
  std::string symbol;
  std::optional<double> mark_price;
  std::optional<double> index_price;
  std::optional<double> last_funding_rate;  // a fraction per interval
  std::optional<std::int64_t> next_funding_time;
  std::optional<std::int64_t> time;
  bool operator==(const BinancePremiumIndex&) const = default;
};

// A "symbols" entry of the exchange information.
struct BinanceSymbolInfo {
  std::string symbol;
  std::optional<std::string> status;
  std::optional<std::string> contract_type;
  std::optional<std::string> quote_asset;
  std::optional<std::string> base_asset;
  std::optional<std::string> underlying_type;  // "COIN", or what a TradFi contract follows
  std::optional<double> tick_size;  // of the first PRICE_FILTER: that filter decides
  // Trading, perpetual and quoted in USDT.
  bool usdt_perpetual() const;
  bool operator==(const BinanceSymbolInfo&) const = default;
};

// "symbol" a text; the numbers under the feature's rule, the times JSON integers.
class BinanceTickerAssembly {
 public:
  // One symbol's answer may leave its symbol out: it is the one asked for.
  explicit BinanceTickerAssembly(NumberRule numbers = number_or_text_numbers, bool one_symbol = false)
      : numbers_(numbers), one_symbol_(one_symbol) {}
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  RowRead<BinanceTicker24h> end() const;
  BinanceTicker24h kept() const;

 private:
  NumberRule numbers_;
  bool one_symbol_ = false;
  bool object_ = false;
  RowMember<std::string> symbol_;
  NumberMember last_, change_, quote_volume_;
};

class BinancePremiumAssembly {
 public:
  // One symbol's answer may leave its symbol out: it is the one asked for.
  explicit BinancePremiumAssembly(NumberRule numbers = number_or_text_numbers, bool one_symbol = false)
      : numbers_(numbers), one_symbol_(one_symbol) {}
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  RowRead<BinancePremiumIndex> end() const;
  BinancePremiumIndex kept() const;

 private:
  NumberRule numbers_;
  bool one_symbol_ = false;
  bool object_ = false;
  RowMember<std::string> symbol_;
  NumberMember mark_, index_, funding_;
  RowMember<std::int64_t> next_funding_, time_;
};

// Every symbol's answer is a list of rows; one symbol's is one row.
RowsRead<BinanceTicker24h> read_binance_tickers(const boost::json::value& answer, const RowRule& rule = {});
RowsRead<BinancePremiumIndex> read_binance_premium_index(const boost::json::value& answer, const RowRule& rule = {});
// One symbol's answer: a single row whose symbol may be left out.
RowRead<BinanceTicker24h> read_binance_ticker(const boost::json::value& answer, const NumberRule& numbers = {});
RowRead<BinancePremiumIndex> read_binance_premium(const boost::json::value& answer, const NumberRule& numbers = {});
// The document's "symbols" list (an answer without one is not_a_list); the tick size under the rule's numbers.
RowsRead<BinanceSymbolInfo> read_binance_exchange_info(const boost::json::value& answer, const RowRule& rule = {});

// Every listed contract as the TradFi classes read it: a row that does not read whole still says what it is.
std::vector<types::TradfiListing> binance_tradfi_listings(const boost::json::value& answer);
RowRead<BinanceSymbolInfo> read_binance_symbol(const boost::json::value& entry, const NumberRule& numbers = {});

}  // namespace kestrune::adapters
