// What the overview market feed reads of Binance USD-M: the all-market ticker and mark-price streams, the REST
// seed of every ticker and premium index, the symbol sets of the hourly refresh and the open-interest and
// long/short readings of the sweep. Every reader is lenient and never fails: what it cannot use it leaves out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::adapters {

// The stream endpoints in the order they are tried.
std::array<std::string, 2> binance_market_stream_urls();
std::string binance_funding_info_url();
// The last two five-minute open-interest points of the symbol.
std::string binance_oi_change_url(std::string_view symbol);
// The latest five-minute global long/short account ratio of the symbol.
std::string binance_ls_ratio_url(std::string_view symbol);
// The symbol's last 499 fifteen-minute klines, the flush sweep's history.
std::string binance_flush_klines_url(std::string_view symbol);

struct MarketTickerRow {
  std::string symbol;
  double price = 0;
  double change_pct = 0;
  double volume_usd = 0;
  std::int64_t ts = 0;
};

struct MarketFundingRow {
  std::string symbol;
  double funding = 0;
  std::int64_t next_funding = 0;
  std::int64_t ts = 0;
};

struct MarketRows {
  std::vector<MarketTickerRow> tickers;
  std::vector<MarketFundingRow> fundings;
};

// The REST answers of ticker/24hr and premiumIndex (arrays; anything else gives nothing). A time that is not
// between 0 and now, exclusive, becomes now.
std::vector<MarketTickerRow> binance_ticker_rows(const boost::json::value& answer, std::int64_t now_ms);
std::vector<MarketFundingRow> binance_funding_rows(const boost::json::value& answer, std::int64_t now_ms);

// One stream message: none unless it is a JSON object with a "data" array. Its rows carry ts 0; the caller
// stamps them with the time it applies them.
std::optional<MarketRows> binance_market_frame(std::string_view text);

// The symbols of the TradFi perpetuals of an exchangeInfo document; none without a "symbols" array.
std::vector<std::string> binance_tradfi_symbols(const boost::json::value& document);
// fundingInfo: (symbol, interval hours) of each element with a string symbol and a numeric interval.
std::vector<std::pair<std::string, double>> binance_funding_hours(const boost::json::value& answer);

struct OiChange {
  double change_pct = 0;
  double value_usd = 0;
};
// From the last two points whose time reads; none with fewer, a missing value or an older value of 0 or less.
std::optional<OiChange> binance_oi_change(const boost::json::value& answer);
// The "longShortRatio" of the last row whose time reads, when it is a string holding a number.
std::optional<double> binance_ls_ratio(const boost::json::value& answer);

struct HistoryKline {
  std::int64_t open_ms = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  bool operator==(const HistoryKline&) const = default;
};
// An array of at least 5 items whose open time is a signed 64-bit integer and whose close (a number or a decimal
// text) is above 0; a high or low that is neither reads as 0.
std::optional<HistoryKline> parse_kline(const boost::json::value& element);
// Every element that parses, in order; none when the answer is not an array.
std::vector<HistoryKline> parse_klines(const boost::json::value& answer);

}  // namespace kestrune::adapters
