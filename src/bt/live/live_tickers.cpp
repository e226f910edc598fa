/*
 * Turns Binance answers into data that can be looked up by symbol. fetch_live_tickers downloads
 * three lists in sequence and indexes them with ticker_map only once all have arrived, while
 * fetch_live_json folds failures into an empty result. DailyCache keeps values with the day number
 * its caller passes, and one mutex guards its map.
 */
#include "bt/live/live_tickers.hpp"

#include <array>

#include "adapters/binance/binance_tool_urls.hpp"
#include "types/checked_math.hpp"

namespace kestrune::bt {

TickerMap ticker_map(const boost::json::value& body) {
  TickerMap out;
  const auto* rows = body.if_array();
  if (rows == nullptr) {
    return out;
  }
  for (const auto& row : *rows) {
    const auto* object = row.if_object();
    const auto* symbol = object != nullptr ? object->if_contains("symbol") : nullptr;
    if (symbol != nullptr && symbol->is_string()) {
      out.insert_or_assign(std::string(symbol->get_string()), *object);
    }
  }
  return out;
}

boost::asio::awaitable<std::expected<LiveTickers, std::string>> fetch_live_tickers(BinanceClient client) {
  // The market scan's lists after its exchange information: futures tickers, premium index, spot tickers.
  const auto urls = adapters::binance_scan_list_urls();
  std::array<boost::json::value, 3> bodies;
  for (std::size_t index = 0; index < bodies.size(); ++index) {
    // The + 1 steps over urls[0], the exchange information, so bodies[0] holds urls[1], the
    // futures tickers. The fields filled at the end rely on this order.
    auto body = co_await binance_get_json(client, urls[index + 1]);
    if (!body) {
      co_return std::unexpected(std::move(body.error()));
    }
    bodies[index] = std::move(*body);
  }
  co_return LiveTickers{
      .futures = ticker_map(bodies[0]), .premium = ticker_map(bodies[1]), .spot = ticker_map(bodies[2])};
}

boost::asio::awaitable<std::optional<boost::json::value>> fetch_live_json(BinanceClient client, std::string url) {
  auto answer = co_await binance_get(std::move(client), std::move(url), true);
  if (!answer || !*answer || (*answer)->is_null()) {
    co_return std::nullopt;
  }
  co_return std::move(**answer);
}

std::int64_t utc_day_number(std::int64_t ms) {
  // Floor division keeps days before 1970 apart: -1 ms is day -1, where truncation would give day
  // 0.
  return types::floor_div(ms, 86'400'000);
}

std::optional<boost::json::value> DailyCache::get(std::string_view symbol, std::string_view label,
                                                  std::int64_t day) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(Key{symbol, label});
  // An entry of another day stays in the map unanswered until put overwrites its key, so a key
  // holds one day at most.
  if (found == entries_.end() || found->second.first != day) {
    return std::nullopt;
  }
  return found->second.second;
}

void DailyCache::put(std::string_view symbol, std::string_view label, std::int64_t day, boost::json::value value) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(Key{symbol, label}, std::pair{day, std::move(value)});
}

}  // namespace kestrune::bt
