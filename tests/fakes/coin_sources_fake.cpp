/*
 * Plays several market data hosts from one table of bodies keyed by route. Each request is reduced
 * to its route by route_of(), counted, and then answered by reply_for() with a failure status if
 * one is set, else the stored body, else a 404. Tests change the tables through set(), fail(),
 * fail_all() and reset() under the same mutex the handlers take. The fake only builds the
 * overrides that lead to it; installing them is left to the caller.
 */
#include "fakes/coin_sources_fake.hpp"

#include <array>

#include <fmt/format.h>

namespace kestrune::fakes {
namespace {

// All the hosts share one route table, and a route does not name its host, so the same path on two
// hosts would get the same answer and the same count.
constexpr std::array<std::string_view, 3> coin_fake_hosts{"fapi.binance.com", "api.binance.com", "api.coingecko.com"};

// Only these paths are registered with reply_for(), so calling set() with a route on another path
// does not make it served; the path has to be added here as well.
constexpr std::array<std::string_view, 15> coin_fake_paths{
    "/api/v3/ticker/24hr",
    "/api/v3/klines",
    "/fapi/v1/ticker/24hr",
    "/fapi/v1/premiumIndex",
    "/fapi/v1/openInterest",
    "/fapi/v1/fundingRate",
    "/fapi/v1/klines",
    "/futures/data/globalLongShortAccountRatio",
    "/futures/data/topLongShortAccountRatio",
    "/futures/data/topLongShortPositionRatio",
    "/futures/data/takerlongshortRatio",
    "/futures/data/openInterestHist",
    "/api/v3/search",
    "/api/v3/coins/markets",
    "/api/v3/coins/abc-coin/market_chart",
};

// The value of the query parameter, or empty.
std::string coin_fake_param(std::string_view target, std::string_view name) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) {
    return {};
  }
  auto query = target.substr(mark + 1);
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    // The "=" check stops a longer name from matching: looking for "period" skips "periods=2" and
    // takes "1h" from "period=1h". The value is returned as written, without percent-decoding.
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    // After the last pair there is no "&", so the whole rest is removed and the loop ends.
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
  }
  return {};
}

// "/fapi/v1/klines?symbol=ABCUSDT&interval=1h" becomes "/fapi/v1/klines?interval=1h". The period
// wins if both are given, and other parameters are dropped, so every symbol and limit gets the
// same body.
std::string route_of(const net::ServerRequest& request) {
  if (const auto period = coin_fake_param(request.target, "period"); !period.empty()) {
    return request.path + "?period=" + period;
  }
  if (const auto interval = coin_fake_param(request.target, "interval"); !interval.empty()) {
    return request.path + "?interval=" + interval;
  }
  return request.path;
}

// Builds rows an hour apart, oldest first, with the value under `key` as a text and the timestamp
// as a number: the second row is stamped 1700003600000.
std::string rows_of(std::string_view key, const std::vector<double>& values) {
  std::string rows;
  for (std::size_t index = 0; index < values.size(); ++index) {
    rows += fmt::format(R"({}{{"symbol":"ABCUSDT","{}":"{}","timestamp":{}}})", index == 0 ? "" : ",", key,
                        values[index], 1'700'000'000'000 + index * 3'600'000);
  }
  return "[" + rows + "]";
}

// A coin that trades on both markets: price 2.5, +4 % in a day, open interest of 40 % of its market cap.
std::map<std::string, std::string, std::less<>> healthy_coin() {
  std::vector<double> closes;
  // Closes repeat 2.00 to 2.06 every seven hours, so the hourly series moves a little without a
  // trend.
  for (int hour = 0; hour < 100; ++hour) {
    closes.push_back(2 + 0.01 * (hour % 7));
  }
  // The figures depend on each other: open interest of 16,000,000 coins at the mark price 2.5 is
  // 40,000,000, which is 40 % of the market cap of 100,000,000. Change one and the others may need
  // to follow. The ratio path with both 5m and 1h has a separate entry for each period.
  return {
      {"/api/v3/ticker/24hr", R"({"symbol":"ABCUSDT","lastPrice":"2.5","priceChangePercent":"4.0","quoteVolume":"1000000"})"},
      {"/fapi/v1/ticker/24hr", R"({"symbol":"ABCUSDT","lastPrice":"2.49","priceChangePercent":"3.9","quoteVolume":"3000000"})"},
      {"/fapi/v1/premiumIndex", R"({"symbol":"ABCUSDT","markPrice":"2.5","indexPrice":"2.49","lastFundingRate":"0.0001"})"},
      {"/fapi/v1/openInterest", R"({"symbol":"ABCUSDT","openInterest":"16000000"})"},
      {"/futures/data/globalLongShortAccountRatio?period=5m", rows_of("longShortRatio", {1.1})},
      {"/futures/data/topLongShortAccountRatio?period=5m", rows_of("longShortRatio", {1.3})},
      {"/futures/data/topLongShortPositionRatio?period=5m", rows_of("longShortRatio", {1.4})},
      {"/futures/data/takerlongshortRatio?period=5m", rows_of("buySellRatio", {1.05})},
      {"/futures/data/openInterestHist?period=1h", rows_of("sumOpenInterestValue", {100, 110})},
      {"/fapi/v1/fundingRate", rows_of("fundingRate", std::vector<double>(22, 0.0001))},
      {"/futures/data/globalLongShortAccountRatio?period=1h", rows_of("longShortRatio", {1.0, 1.2, 1.1})},
      {"/fapi/v1/klines?interval=1h", coin_kline_rows(closes)},
      {"/fapi/v1/klines?interval=1d", coin_kline_rows(std::vector<double>(8, 2), std::vector<double>(8, 2e6))},
      {"/api/v3/klines?interval=1d", coin_kline_rows(std::vector<double>(8, 2), std::vector<double>(8, 1e6))},
      {"/api/v3/search", R"({"coins":[{"id":"abc-other","symbol":"ABCD"},{"id":"abc-coin","symbol":"abc"}]})"},
      {"/api/v3/coins/markets",
       R"([{"id":"abc-coin","current_price":2.4,"market_cap":100000000,"fully_diluted_valuation":150000000,)"
       R"("circulating_supply":40000000,"total_supply":60000000,"max_supply":null,"ath":5,)"
       R"("ath_change_percentage":-50,"atl":0.1,"atl_change_percentage":2400}])"},
      {"/api/v3/coins/abc-coin/market_chart",
       R"({"prices":[[1700000000000,2.4]],"market_caps":[[1700000000000,100000000]],)"
       R"("total_volumes":[[1700000000000,5000000]]})"},
  };
}

}  // namespace

std::string coin_kline_rows(const std::vector<double>& closes, const std::vector<double>& quote_volumes) {
  std::string rows;
  for (std::size_t index = 0; index < closes.size(); ++index) {
    // Missing volumes count as 0, so a caller interested only in closes can leave the second list
    // out.
    const double volume = index < quote_volumes.size() ? quote_volumes[index] : 0;
    // Rows are always an hour apart, each closing one millisecond before the next opens, even
    // where the list is served as daily klines.
    const auto open_ms = 1'700'000'000'000 + index * 3'600'000;
    rows += fmt::format(R"({}[{},"1","1","1","{}","1",{},"{}",1,"0","0","0"])", index == 0 ? "" : ",", open_ms,
                        closes[index], open_ms + 3'599'999, volume);
  }
  return "[" + rows + "]";
}

// server_ is declared last in the class, so it is built after the tables its handlers read and
// destroyed before them.
CoinSourcesFake::CoinSourcesFake()
    : bodies_(healthy_coin()),
      server_({.hosts = std::vector<std::string>(coin_fake_hosts.begin(), coin_fake_hosts.end()),
               .lifetime = std::chrono::seconds(110)}) {
  for (const auto path : coin_fake_paths) {
    server_.on(std::string(path), [this](const net::ServerRequest& request) { return reply_for(request); });
  }
}

net::NetOverrides CoinSourcesFake::overrides() const {
  std::vector<std::string> host_ports;
  for (const auto host : coin_fake_hosts) {
    host_ports.push_back(std::string(host) + ":443");
  }
  return server_.overrides_for(host_ports);
}

void CoinSourcesFake::set(const std::string& route, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[route] = std::move(body);
  // A new body also lifts an earlier failure; otherwise reply_for() would go on answering the
  // failure status.
  failures_.erase(route);
}

void CoinSourcesFake::fail(const std::string& route, int status) {
  std::lock_guard lock(mutex_);
  // The body stays stored behind the failure, but only set() or reset() brings the route back to
  // answering.
  failures_[route] = status;
}

void CoinSourcesFake::fail_all(int status) {
  std::lock_guard lock(mutex_);
  // Covers the routes that have a body at this moment. One without a body keeps answering 404, and
  // one added by set() afterwards works normally.
  for (const auto& [route, body] : bodies_) {
    failures_[route] = status;
  }
}

void CoinSourcesFake::reset() {
  std::lock_guard lock(mutex_);
  // Restores the built-in bodies as well, so routes a test added are gone.
  bodies_ = healthy_coin();
  failures_.clear();
  counts_.clear();
  targets_.clear();
}

std::size_t CoinSourcesFake::count(const std::string& route) const {
  std::lock_guard lock(mutex_);
  // The route has to be spelled as route_of() builds it, with "?period=" or "?interval=" where the
  // request carried one; the bare path would find 0.
  const auto found = counts_.find(route);
  return found == counts_.end() ? 0 : found->second;
}

std::size_t CoinSourcesFake::total() const {
  std::lock_guard lock(mutex_);
  return targets_.size();
}

std::vector<std::string> CoinSourcesFake::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

FakeReply CoinSourcesFake::reply_for(const net::ServerRequest& request) {
  const auto route = route_of(request);
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so failed and unknown routes show up in count(), total() and
  // targets() too.
  ++counts_[route];
  targets_.push_back(request.target);
  if (const auto failure = failures_.find(route); failure != failures_.end()) {
    return FakeReply{.status = failure->second, .body = R"({"code":-1121,"msg":"Invalid symbol."})"};
  }
  const auto body = bodies_.find(route);
  if (body == bodies_.end()) {
    return FakeReply{.status = 404, .body = R"({"msg":"no such route"})"};
  }
  return FakeReply{.body = body->second};
}

}  // namespace kestrune::fakes
