/*
 * Builds Binance's REST and stream JSON for scripted coins, with tool_minute_price behind the
 * tickers, mark prices, open-interest values and stream frames, so that they agree at one moment.
 * Market-wide lists go through coin_rows, per-symbol asks through coin_rest, which finds the coin
 * first and then picks an answer by path. binance_trainer_rest puts the same row writers and
 * coin_rest to work on another set of coins and adds the HTTP status. An absent result means the
 * ask is not answered here, which differs from an empty list.
 */
#include "binance_tools_fake.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "binance_series_fake.hpp"
#include "fake_candles.hpp"
#include "fake_symbols.hpp"
#include "tool_coins.hpp"
#include "trainer_path.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t five_minutes_ms = 300'000;
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t default_kline_limit = 500;
constexpr std::int64_t max_kline_limit = 1500;
constexpr std::int64_t max_trade_limit = 1000;
constexpr std::int64_t default_series_limit = 30;
constexpr std::int64_t max_series_limit = 500;
// Shared by the open-interest read and its history, so both show the same holdings; the history's
// value moves with the price alone.
constexpr double open_interest_coins = 1'000'000;

// row(coin) of each served coin named `asked`, or of every one when it is empty.
template <typename Row>
std::string coin_rows(Row row, std::string_view asked = {}) {
  // Rows come back without brackets, so that a caller can join them to rows of its own; a name
  // that is not served gives an empty text, as does an empty set of coins.
  std::string rows;
  for (const auto& coin : served_tool_coins()) {
    if (!asked.empty() && asked != coin.symbol) {
      continue;
    }
    rows += rows.empty() ? "" : ",";
    rows += row(coin);
  }
  return rows;
}

// A trainer coin names its listing ("onboardDate"), which bounds its history; the tool coins' documents leave it out.
std::string symbol_info(const ToolCoin& coin) {
  // Cuts the four letters of the quote asset, so a symbol has to end in USDT: ABCUSDT gives ABC.
  const auto base = coin.symbol.substr(0, coin.symbol.size() - 4);
  // The fragment carries its own trailing comma, which lets it vanish from the document without
  // breaking the JSON.
  const auto listing = coin.trainer ? fmt::format(R"("onboardDate":{},)", trainer_listing_ms()) : std::string();
  return fmt::format(
      R"({{"symbol":"{0}","pair":"{0}","contractType":"{1}","status":"{2}","baseAsset":"{3}","quoteAsset":"USDT",)"
      R"("marginAsset":"USDT",{4}"pricePrecision":5,"quantityPrecision":1,"filters":[)"
      R"({{"filterType":"PRICE_FILTER","minPrice":"0.00001","maxPrice":"100000","tickSize":"0.00001"}},)"
      R"({{"filterType":"LOT_SIZE","minQty":"0.1","maxQty":"10000000","stepSize":"0.1"}},)"
      R"({{"filterType":"MIN_NOTIONAL","notional":"5"}}]}})",
      coin.symbol, coin.contract_type, coin.status, base, listing);
}

std::string ticker(const ToolCoin& coin, std::int64_t now_ms) {
  // The day is reduced to its two end prices: high and low are the greater and the lesser of them,
  // and the weighted average is the last price. From 100 to 110 the change is 10.00000, or 10.000
  // percent. The open is a divisor and must not be zero.
  const double last = tool_minute_price(coin, now_ms);
  const double open = tool_minute_price(coin, now_ms - day_ms);
  return fmt::format(
      R"({{"symbol":"{}","priceChange":"{:.5f}","priceChangePercent":"{:.3f}","weightedAvgPrice":"{:.5f}",)"
      R"("lastPrice":"{:.5f}","lastQty":"1","openPrice":"{:.5f}","highPrice":"{:.5f}","lowPrice":"{:.5f}",)"
      R"("volume":"{:.1f}","quoteVolume":"{:.2f}","openTime":{},"closeTime":{},"firstId":1,"lastId":2,"count":2}})",
      coin.symbol, last - open, (last - open) / open * 100, last, last, open, std::max(last, open),
      std::min(last, open), coin.quote_volume / last, coin.quote_volume, now_ms - day_ms, now_ms);
}

std::string premium_row(const ToolCoin& coin, std::int64_t now_ms) {
  const auto price = fmt::format("{:.5f}", tool_minute_price(coin, now_ms));
  return fmt::format(
      R"({{"symbol":"{}","markPrice":"{}","indexPrice":"{}","estimatedSettlePrice":"{}","lastFundingRate":"{:.8f}",)"
      R"("interestRate":"0.00010000","nextFundingTime":{},"time":{}}})",
      coin.symbol, price, price, price, coin.funding, next_funding_ms(now_ms), now_ms);
}

std::string kline_row(const ToolBar& bar, std::int64_t bar_ms) {
  // The bar holds its turnover in the quote currency; dividing by the close gives the base
  // volumes, so the close must not be zero. The close time is the bar's last millisecond, one
  // before the next open: a five-minute bar opening at 300000 closes at 599999. The trade count is
  // the bar's whole minutes times trades_per_minute.
  return fmt::format(R"([{},"{:.5f}","{:.5f}","{:.5f}","{:.5f}","{:.1f}",{},"{:.2f}",{},"{:.1f}","{:.2f}","0"])",
                     bar.open_ms, bar.open, bar.high, bar.low, bar.close, bar.quote_volume / bar.close,
                     bar.open_ms + bar_ms - 1, bar.quote_volume, bar_ms / 60'000 * trades_per_minute,
                     bar.buy_quote_volume / bar.close, bar.buy_quote_volume);
}

// Mark and index klines write no volumes: [open time, open, high, low, close, "0", close time, "0", 0, ...].
std::string price_kline_row(const ToolBar& bar, std::int64_t bar_ms) {
  return fmt::format(R"([{},"{:.5f}","{:.5f}","{:.5f}","{:.5f}","0",{},"0",0,"0","0","0"])", bar.open_ms, bar.open,
                     bar.high, bar.low, bar.close, bar.open_ms + bar_ms - 1);
}

// A steady premium of 0.0001 at the bars' times.
std::string premium_kline_row(const ToolBar& bar, std::int64_t bar_ms) {
  return fmt::format(R"([{},"0.0001","0.0001","0.0001","0.0001","0",{},"0",0,"0","0","0"])", bar.open_ms,
                     bar.open_ms + bar_ms - 1);
}

using BarRow = std::string (*)(const ToolBar&, std::int64_t);

// Shared by the trade, mark, index and premium klines, which differ in the row writer passed in.
// An interval that interval_ms does not know gives no answer rather than an empty list.
std::optional<std::string> klines(const RestAsk& ask, const ToolCoin& coin, BarRow row) {
  const auto bar_ms = interval_ms(ask.param("interval"));
  if (!bar_ms) {
    return std::nullopt;
  }
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_kline_limit), 1, max_kline_limit);
  const auto bars = tool_bars(coin, *bar_ms, ask.number("startTime", -1), ask.number("endTime", ask.now_ms),
                              static_cast<std::size_t>(limit), ask.now_ms);
  std::string rows;
  for (const auto& bar : bars) {
    rows += rows.empty() ? "" : ",";
    rows += row(bar, *bar_ms);
  }
  return "[" + rows + "]";
}

std::string agg_trades(const RestAsk& ask, const ToolCoin& coin) {
  const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(ask.number("limit", 500), 1, max_trade_limit));
  // A fromId of zero or more wins over the time range; 0 is a valid id, hence the -1 for a missing
  // one. A missing startTime means one hour before now, whatever endTime says.
  const auto from_id = ask.number("fromId", -1);
  const auto trades = from_id >= 0 ? tool_trades_from_id(coin, from_id, limit, ask.now_ms)
                                   : tool_trades_between(coin, ask.number("startTime", ask.now_ms - 3'600'000),
                                                         ask.number("endTime", ask.now_ms), limit, ask.now_ms);
  std::string rows;
  for (const auto& trade : trades) {
    rows += fmt::format(R"({}{{"a":{},"p":"{:.5f}","q":"{:.1f}","f":{},"l":{},"T":{},"m":{}}})", rows.empty() ? "" : ",",
                        trade.id, trade.price, trade.qty, trade.id, trade.id, trade.time_ms, trade.buyer_maker);
  }
  return "[" + rows + "]";
}

// The period's times ("1h", else five minutes) from startTime (or back from endTime) up to endTime and now, at
// most `limit`.
std::vector<std::int64_t> series_times(const RestAsk& ask, std::int64_t default_limit, std::int64_t max_limit) {
  const auto step = ask.param("period") == "1h" ? 12 * five_minutes_ms : five_minutes_ms;
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_limit), 1, max_limit);
  const auto last = std::min(ask.number("endTime", ask.now_ms), ask.now_ms) / step * step;
  const auto start = ask.number("startTime", -1);
  // Without a startTime the list counts back from last; with one it starts at the first step on or
  // after it, and the limit then cuts the newest times. At five minutes and limit 3, an endTime of
  // 1000000 gives last 900000 and the times 300000, 600000 and 900000; adding a startTime of
  // 300001 leaves 600000 and 900000.
  auto first = start < 0 ? last - (limit - 1) * step : (start + step - 1) / step * step;
  std::vector<std::int64_t> times;
  for (auto ts = first; ts <= last && std::ssize(times) < limit; ts += step) {
    times.push_back(ts);
  }
  return times;
}

std::optional<std::string> futures_data(const RestAsk& ask, const ToolCoin& coin) {
  // coin_rest has checked the prefix before calling; a shorter path would throw here.
  const auto series = ask.path.substr(std::string_view("/futures/data/").size());
  const auto times = series_times(ask, default_series_limit, max_series_limit);
  // The trainer's reader takes the service's JSON integers only; the tools' readers meet both of Binance's forms.
  const auto stamp = [&](std::int64_t ts) { return coin.trainer ? std::to_string(ts) : futures_data_stamp(ts); };
  if (series == "openInterestHist") {
    return time_rows(times, [&](std::int64_t ts) {
      return fmt::format(R"({{"symbol":"{}","sumOpenInterest":"{:.1f}","sumOpenInterestValue":"{:.2f}","timestamp":{}}})",
                         coin.symbol, open_interest_coins, open_interest_coins * tool_minute_price(coin, ts),
                         stamp(ts));
    });
  }
  if (series == "takerlongshortRatio") {
    return time_rows(times, [&](std::int64_t ts) {
      return fmt::format(R"({{"buySellRatio":"1.0000","buyVol":"1000","sellVol":"1000","timestamp":{}}})",
                         stamp(ts));
    });
  }
  // Both top-trader series answer with top_ratio; an unlisted series name gives no answer.
  const bool global = series == "globalLongShortAccountRatio";
  if (!global && series != "topLongShortAccountRatio" && series != "topLongShortPositionRatio") {
    return std::nullopt;
  }
  const double ratio = global ? coin.global_ratio : coin.top_ratio;
  // The two shares add up to 1 and their quotient is the ratio, so longs are r / (1 + r): a ratio
  // of 3 gives 0.7500 long and 0.2500 short.
  const double longs = ratio / (1 + ratio);
  return time_rows(times, [&](std::int64_t ts) {
    return fmt::format(R"({{"symbol":"{}","longShortRatio":"{:.4f}","longAccount":"{:.4f}","shortAccount":"{:.4f}",)"
                       R"("timestamp":{}}})",
                       coin.symbol, ratio, longs, 1 - longs, stamp(ts));
  });
}

// Settlements every eight hours at the coin's rate, from startTime up to endTime and now.
std::string funding_rates(const RestAsk& ask, const ToolCoin& coin) {
  constexpr std::int64_t period_ms = 8 * 3'600'000;
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", 100), 1, 1000);
  const auto end = std::min(ask.number("endTime", ask.now_ms), ask.now_ms);
  const auto start = ask.number("startTime", end - (limit - 1) * period_ms);
  std::string rows;
  std::int64_t count = 0;
  // Settlements lie on multiples of eight hours since the epoch; the start is rounded up to one,
  // so a startTime one millisecond past a settlement begins with the next.
  for (auto ts = (start + period_ms - 1) / period_ms * period_ms; ts <= end && count < limit; ts += period_ms, ++count) {
    rows += fmt::format(R"({}{{"symbol":"{}","fundingTime":{},"fundingRate":"{:.8f}","markPrice":"{:.5f}"}})",
                        rows.empty() ? "" : ",", coin.symbol, ts, coin.funding, tool_minute_price(coin, ts));
  }
  return "[" + rows + "]";
}

}  // namespace

std::string tool_symbol_infos(std::string_view asked) { return coin_rows(symbol_info, asked); }

std::string tool_ticker_rows(std::int64_t now_ms) {
  return coin_rows([&](const ToolCoin& coin) { return ticker(coin, now_ms); });
}

std::string tool_premium_rows(std::int64_t now_ms) {
  return coin_rows([&](const ToolCoin& coin) { return premium_row(coin, now_ms); });
}

// The percentage, last price and turnover are worked out and rounded as in ticker, so a frame and
// a REST read for the same time agree.
std::string tool_stream_tickers(std::int64_t now_ms) {
  return coin_rows([&](const ToolCoin& coin) {
    const double last = tool_minute_price(coin, now_ms);
    const double open = tool_minute_price(coin, now_ms - day_ms);
    return fmt::format(R"({{"e":"24hrTicker","E":{},"s":"{}","P":"{:.3f}","c":"{:.5f}","q":"{:.2f}","C":{}}})", now_ms,
                       coin.symbol, (last - open) / open * 100, last, coin.quote_volume, now_ms);
  });
}

std::string tool_stream_marks(std::int64_t now_ms) {
  return coin_rows([&](const ToolCoin& coin) {
    return fmt::format(R"({{"e":"markPriceUpdate","E":{},"s":"{}","p":"{:.5f}","r":"{:.8f}","T":{}}})", now_ms,
                       coin.symbol, tool_minute_price(coin, now_ms), coin.funding, next_funding_ms(now_ms));
  });
}

// The answer of a per-symbol ask for one of `coins`; none for other asks. Spot lists the trainer's coins alone.
std::optional<std::string> coin_rest(const RestAsk& ask, std::span<const ToolCoin> coins) {
  const bool spot = ask.host == "api.binance.com";
  // Index klines name their coin in "pair"; reading "symbol" there would find no coin.
  const auto* coin = find_coin_in(coins, ask.param(ask.path == "/fapi/v1/indexPriceKlines" ? "pair" : "symbol"));
  if (coin == nullptr) {
    return std::nullopt;
  }
  // Spot is settled before the futures paths, so a known coin there gets an empty list for
  // whatever else is asked and cannot fall through to a futures answer.
  if (spot) {
    return coin->trainer && ask.path == "/api/v3/klines" ? klines(ask, *coin, kline_row) : "[]";
  }
  if (ask.path == "/fapi/v1/klines" || ask.path == "/fapi/v1/continuousKlines") {
    return klines(ask, *coin, kline_row);
  }
  if (ask.path == "/fapi/v1/markPriceKlines" || ask.path == "/fapi/v1/indexPriceKlines") {
    return klines(ask, *coin, price_kline_row);
  }
  if (ask.path == "/fapi/v1/premiumIndexKlines") {
    return klines(ask, *coin, premium_kline_row);
  }
  if (ask.path == "/fapi/v1/aggTrades") {
    return agg_trades(ask, *coin);
  }
  if (ask.path == "/fapi/v1/ticker/24hr") {
    return ticker(*coin, ask.now_ms);
  }
  if (ask.path == "/fapi/v1/premiumIndex") {
    return premium_row(*coin, ask.now_ms);
  }
  if (ask.path == "/fapi/v1/openInterest") {
    return fmt::format(R"({{"openInterest":"{:.1f}","symbol":"{}","time":{}}})", open_interest_coins, coin->symbol,
                       ask.now_ms);
  }
  if (ask.path == "/fapi/v1/fundingRate") {
    return funding_rates(ask, *coin);
  }
  if (ask.path.starts_with("/futures/data/")) {
    return futures_data(ask, *coin);
  }
  return std::nullopt;
}

std::optional<std::string> binance_tools_rest(const RestAsk& ask) { return coin_rest(ask, served_tool_coins()); }

std::optional<TrainerBinanceAnswer> binance_trainer_rest(const RestAsk& ask) {
  // No coins means the mode is off; the ask then stays open for others instead of getting the 400
  // below.
  const auto coins = served_trainer_coins();
  if (coins.empty()) {
    return std::nullopt;
  }
  const auto rows = [&](auto row) {
    std::string out;
    for (const auto& coin : coins) {
      out += (out.empty() ? "" : ",") + row(coin);
    }
    return out;
  };
  if (ask.path == "/fapi/v1/exchangeInfo") {
    return TrainerBinanceAnswer{200, fmt::format(R"({{"timezone":"UTC","serverTime":{},"rateLimits":[],"symbols":[{}]}})",
                                                 ask.now_ms, rows(symbol_info))};
  }
  // An ask that names a symbol skips the list and goes to coin_rest, which answers with one object
  // instead of an array.
  if (ask.path == "/fapi/v1/ticker/24hr" && ask.param("symbol").empty()) {
    return TrainerBinanceAnswer{200, "[" + rows([&](const ToolCoin& coin) { return ticker(coin, ask.now_ms); }) + "]"};
  }
  if (ask.path == "/fapi/v1/premiumIndex" && ask.param("symbol").empty()) {
    return TrainerBinanceAnswer{200,
                                "[" + rows([&](const ToolCoin& coin) { return premium_row(coin, ask.now_ms); }) + "]"};
  }
  if (auto body = coin_rest(ask, coins)) {
    return TrainerBinanceAnswer{200, std::move(*body)};
  }
  // Reached for an unknown symbol, and also when a known coin is asked for a path or interval that
  // coin_rest has no answer to.
  return TrainerBinanceAnswer{400, R"({"code":-1121,"msg":"Invalid symbol."})"};
}

}  // namespace kestrune::e2e
