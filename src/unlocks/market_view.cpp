/*
 * Builds the chart reply for one coin slug: its first event gives the ticker and reference price
 * that find a contract, and the contract's symbol is the cache key. A young enough reply is
 * returned before anything is fetched. Otherwise four requests run together, their answers become
 * sorted point lists, and the reply is kept in the shared state.
 */
#include "unlocks/market_view.hpp"

#include <algorithm>

#include <boost/json/array.hpp>

#include "adapters/binance/binance_unlock_series.hpp"
#include "limits/fetch.hpp"
#include "net/runtime/join_all.hpp"
#include "types/json_write.hpp"
#include "unlocks/coin_view.hpp"

namespace kestrune::unlocks {
namespace {

// Paired by index with adapters::market_series, so both must keep the same order and length.
constexpr const char* series_keys[] = {"price", "funding", "top", "crowd"};

boost::json::array series_value(std::vector<adapters::TimePoint> points) {
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  boost::json::array out;
  out.reserve(points.size());
  for (const auto& point : points) {
    out.push_back(boost::json::array{static_cast<double>(point.t), types::f64_value(point.value)});
  }
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<boost::json::object, std::string>> unlock_market_view(
    limits::Limiter& limiter, Unlocks& unlocks, PriceMap prices, std::int64_t now_ms, std::string slug) {
  const auto events = unlocks.events_of_slug(slug);
  if (events.empty()) {
    co_return std::unexpected(std::string(no_unlocks_error));
  }
  const auto match = find_futures_price(events.front().coin, events.front().price, PriceIndex(prices));
  if (!match) {
    co_return boost::json::object{{"symbol", ""}};
  }
  if (auto cached = unlocks.market_reply(match->symbol); cached && now_ms - cached->first < market_reply_age_ms) {
    co_return std::move(cached->second);
  }
  // 180 points at four-hour steps have 179 gaps between them, and 179 times 4 is the 716 hours.
  const std::int64_t from_ms = now_ms - market_back_ms;
  boost::json::value next = nullptr;
  boost::json::array times;
  for (const auto& event : events) {
    // Takes the first later event in list order. An event exactly at now_ms counts as past, so it
    // goes to the times and not here.
    if (event.ts > now_ms && next.is_null()) {
      next = event.ts;
    }
    if (event.ts >= from_ms && event.ts <= now_ms) {
      times.push_back(event.ts);
    }
  }

  std::vector<boost::asio::awaitable<limits::JsonResult>> requests;
  for (const auto series : adapters::market_series) {
    requests.push_back(limits::fetch::get(limiter, adapters::unlock_market_url(series, match->symbol, from_ms),
                                               limits::Lane::user));
  }
  const auto answers = co_await net::join_all(std::move(requests));
  boost::json::object reply{{"symbol", match->symbol}, {"from", from_ms},  {"now", now_ms},
                            {"next", std::move(next)},   {"unlocks", std::move(times)}};
  for (std::size_t index = 0; index < adapters::market_series.size(); ++index) {
    const auto& answer = answers[index];
    const boost::json::value none = nullptr;
    // A failed request is read as JSON null, so it does not stop the other series from being
    // filled.
    const auto& body = answer && *answer ? **answer : none;
    reply[series_keys[index]] = series_value(adapters::read_market_series(adapters::market_series[index], body));
  }
  unlocks.store_market_reply(match->symbol, now_ms, reply);
  co_return reply;
}

}  // namespace kestrune::unlocks
