/*
 * Serves scripted replies for Binance and CoinGecko from one server. Each path leads to a
 * StatsRoute, whose number indexes parallel arrays of bodies, statuses, counts and queries.
 * reply_for() records the request first, then lets the CoinGecko mode decide, then the route's
 * status, then its body. Tests change these under the same mutex, so a change applies from the
 * next request on.
 */
#include "fakes/stats_sources_fake.hpp"

#include <fmt/format.h>

namespace kestrune::fakes {
namespace {

// Feeds both the server's host list and the overrides, which keeps the two in step.
constexpr std::array<std::string_view, 3> stats_fake_hosts{"fapi.binance.com", "api.binance.com", "api.coingecko.com"};

bool is_coingecko(StatsRoute route) { return route == StatsRoute::cg_search || route == StatsRoute::cg_markets; }

// The enumerators count up from zero, so this is the declaration order. A new one needs
// stats_route_count raised too, since the arrays have that size.
std::size_t route_index(StatsRoute route) { return static_cast<std::size_t>(route); }

// Returns the text after the first '?', not decoded: "/fapi/v1/klines?interval=1d" gives
// "interval=1d". Without a '?' it is empty, and queries() still gets an entry for the request.
std::string stats_fake_query(const net::ServerRequest& request) {
  const auto mark = request.target.find('?');
  return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

std::string default_body(StatsRoute route) {
  switch (route) {
    case StatsRoute::futures_ticker:
      return R"({"symbol":"BTCUSDT","lastPrice":"50000","priceChangePercent":"2.0","quoteVolume":"3000000"})";
    case StatsRoute::premium_index:
      return R"({"symbol":"BTCUSDT","markPrice":"50010","indexPrice":"50000","lastFundingRate":"0.0001"})";
    case StatsRoute::spot_ticker: return R"({"symbol":"BTCUSDT","quoteVolume":"1500000"})";
    case StatsRoute::hourly_klines: return kline_rows(std::vector<std::string>(30, "50000"));
    case StatsRoute::daily_klines:
      // The volumes all differ, so a sum shows which rows a reader took: the first seven make
      // 28000000, a mean of 4000000, and all eight make 37000000.
      return kline_rows(std::vector<std::string>(8, "50000"),
                        {"1000000", "2000000", "3000000", "4000000", "5000000", "6000000", "7000000", "9000000"});
    case StatsRoute::exchange_info:
      return R"({"symbols":[{"symbol":"BTCUSDT","contractType":"PERPETUAL","baseAsset":"BTC"},)"
             R"({"symbol":"XAUUSDT","contractType":"TRADIFI_PERPETUAL","underlyingType":"COMMODITY","baseAsset":"XAU"}]})";
    // The service writes the times as integers, its documentation as numeric texts.
    case StatsRoute::global_ls: return R"([{"symbol":"BTCUSDT","longShortRatio":"1.5","timestamp":1700000000000}])";
    case StatsRoute::top_position_ls:
      return R"([{"symbol":"BTCUSDT","longShortRatio":"1.2","timestamp":"1700000000000"}])";
    case StatsRoute::top_account_ls: return R"([{"symbol":"BTCUSDT","longShortRatio":"1.1","timestamp":1700000000000}])";
    case StatsRoute::taker_ratio: return R"([{"buySellRatio":"0.9","timestamp":"1700000000000"}])";
    // BTCUSDT is left out of this list, so a reader looking for its interval finds no row.
    case StatsRoute::funding_info: return R"([{"symbol":"XAUUSDT","fundingIntervalHours":4}])";
    case StatsRoute::cg_search:
      return R"({"coins":[{"id":"bitcoin","symbol":"BTC","market_cap_rank":1}]})";
    case StatsRoute::cg_markets:
      return R"([{"id":"bitcoin","market_cap":1000000000,"fully_diluted_valuation":1100000000,)"
             R"("circulating_supply":19000000,"max_supply":21000000,"total_supply":21000000,"ath":69000,)"
             R"("ath_change_percentage":-27.5}])";
  }
  // Reached only by a value outside the enumerators, as when stats_route_count exceeds their
  // number and the constructor casts a surplus index.
  return "{}";
}

}  // namespace

// Rows are an hour apart whatever the interval asked for, each closing a millisecond before the
// next opens: row 1 runs from 3600000 to 7199999. Closes set the number of rows; a missing volume
// becomes "0", a surplus one is ignored, and no closes give "[]". The texts go in unescaped.
std::string kline_rows(const std::vector<std::string>& closes, const std::vector<std::string>& quote_volumes) {
  std::string rows;
  for (std::size_t index = 0; index < closes.size(); ++index) {
    const auto volume = index < quote_volumes.size() ? quote_volumes[index] : std::string("0");
    rows += fmt::format(R"({}[{},"1","1","1","{}","1",{},"{}",1,"0","0","0"])", rows.empty() ? "" : ",",
                        index * 3600000, closes[index], index * 3600000 + 3599999, volume);
  }
  return "[" + rows + "]";
}

StatsSourcesFake::StatsSourcesFake()
    : server_({.hosts = std::vector<std::string>(stats_fake_hosts.begin(), stats_fake_hosts.end())}) {
  // The statuses start at zero, which reply_for() would treat as a failure, so each route is set
  // to 200 along with its default body.
  for (std::size_t index = 0; index < stats_route_count; ++index) {
    bodies_[index] = default_body(static_cast<StatsRoute>(index));
    statuses_[index] = 200;
  }
  // The inner handler copies `which`, because the parameter is gone by the time a request comes.
  // It also keeps `this`, which holds because the class can't be copied and server_, declared
  // last, is destroyed before the members used here.
  const auto route = [this](StatsRoute which) {
    return [this, which](const net::ServerRequest& request) { return reply_for(which, request); };
  };
  server_.on("/fapi/v1/ticker/24hr", route(StatsRoute::futures_ticker));
  server_.on("/fapi/v1/premiumIndex", route(StatsRoute::premium_index));
  server_.on("/api/v3/ticker/24hr", route(StatsRoute::spot_ticker));
  server_.on("/fapi/v1/klines", [this](const net::ServerRequest& request) {
    // Both kline routes share one path, so the query tells them apart. Any other interval, or
    // none, counts as hourly.
    const bool daily = stats_fake_query(request).find("interval=1d") != std::string::npos;
    return reply_for(daily ? StatsRoute::daily_klines : StatsRoute::hourly_klines, request);
  });
  server_.on("/fapi/v1/exchangeInfo", route(StatsRoute::exchange_info));
  server_.on("/futures/data/globalLongShortAccountRatio", route(StatsRoute::global_ls));
  server_.on("/futures/data/topLongShortPositionRatio", route(StatsRoute::top_position_ls));
  server_.on("/futures/data/topLongShortAccountRatio", route(StatsRoute::top_account_ls));
  server_.on("/futures/data/takerlongshortRatio", route(StatsRoute::taker_ratio));
  server_.on("/fapi/v1/fundingInfo", route(StatsRoute::funding_info));
  server_.on("/api/v3/search", route(StatsRoute::cg_search));
  server_.on("/api/v3/coins/markets", route(StatsRoute::cg_markets));
}

net::NetOverrides StatsSourcesFake::overrides() const {
  std::vector<std::string> host_ports;
  for (const auto host : stats_fake_hosts) {
    host_ports.push_back(fmt::format("{}:443", host));
  }
  return server_.overrides_for(host_ports);
}

// Counting comes before the choice of reply, so refused and failed requests are counted too.
FakeReply StatsSourcesFake::reply_for(StatsRoute route, const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  const auto index = route_index(route);
  ++counts_[index];
  queries_[index].push_back(stats_fake_query(request));
  // The mode outranks both CoinGecko routes' own statuses and bodies but leaves them stored, so
  // going back to CoinGeckoMode::answer restores them.
  if (is_coingecko(route) && coingecko_mode_ == CoinGeckoMode::rate_limited) {
    return {.status = 429, .headers = {{"retry-after", "1"}}, .body = R"({"status":{"error_code":429}})"};
  }
  if (is_coingecko(route) && coingecko_mode_ == CoinGeckoMode::server_error) {
    return {.status = 503, .body = "service unavailable"};
  }
  if (statuses_[index] != 200) {
    return {.status = statuses_[index], .body = R"({"code":-1,"msg":"scripted failure"})"};
  }
  return {.status = 200, .headers = {{"content-type", "application/json"}}, .body = bodies_[index]};
}

// Also ends an earlier fail() on the route.
void StatsSourcesFake::set(StatsRoute route, std::string body) {
  std::lock_guard lock(mutex_);
  bodies_[route_index(route)] = std::move(body);
  statuses_[route_index(route)] = 200;
}

// The scripted body is kept, so fail(route, 200) brings it back.
void StatsSourcesFake::fail(StatsRoute route, int status) {
  std::lock_guard lock(mutex_);
  statuses_[route_index(route)] = status;
}

void StatsSourcesFake::coingecko(CoinGeckoMode mode) {
  std::lock_guard lock(mutex_);
  coingecko_mode_ = mode;
}

std::size_t StatsSourcesFake::count(StatsRoute route) const {
  std::lock_guard lock(mutex_);
  return counts_[route_index(route)];
}

// count() locks for each route in turn, so this must not be called with mutex_ held.
std::size_t StatsSourcesFake::coingecko_count() const { return count(StatsRoute::cg_search) + count(StatsRoute::cg_markets); }

std::size_t StatsSourcesFake::total() const {
  std::lock_guard lock(mutex_);
  std::size_t sum = 0;
  for (const auto counted : counts_) {
    sum += counted;
  }
  return sum;
}

// Whatever isn't CoinGecko's counts as Binance's: 5 requests with 2 to search and markets leave 3.
std::size_t StatsSourcesFake::binance_count() const { return total() - coingecko_count(); }

std::vector<std::string> StatsSourcesFake::queries(StatsRoute route) const {
  std::lock_guard lock(mutex_);
  return queries_[route_index(route)];
}

}  // namespace kestrune::fakes
