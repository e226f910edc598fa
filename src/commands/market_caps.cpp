/*
 * Serves a ticker-to-market-cap map from one key-value record while that is under a day old, and
 * otherwise fetches it again page by page and rewrites the record. market_caps binds the page
 * requests to the shared limiter and hands over to read_market_caps, which holds the stored copy
 * across the fetch as its fallback. fetch_json shares only the limiter and touches no stored data.
 */
#include "commands/market_caps.hpp"

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "adapters/json_rows.hpp"
#include "limits/fetch.hpp"
#include "limits/lane.hpp"
#include "limits/limiter.hpp"
#include "services/coingecko/coingecko_urls.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/unicode_case.hpp"

namespace kestrune::commands {

namespace {

// ts stays 0 when the record has no integer time, so under a present-day clock its data counts as
// stale but can still be the fallback.
struct StoredCaps {
  std::int64_t ts = 0;
  boost::json::value data;
};

// A stored text that is not JSON is no record; "data" of anything but an object is null.
std::optional<StoredCaps> read_stored(store::Store& store) {
  const auto text = store.kv_get(std::string(market_caps_key));
  if (!text) {
    return std::nullopt;
  }
  boost::system::error_code error;
  auto record = boost::json::parse(*text, error);
  if (error) {
    return std::nullopt;
  }
  StoredCaps stored;
  if (const auto* fields = record.if_object()) {
    if (const auto* ts = fields->if_contains("ts"); ts && ts->is_int64()) {
      stored.ts = ts->as_int64();
    }
    if (const auto* data = fields->if_contains("data")) {
      stored.data = *data;
    }
  }
  return stored;
}

// The first coin of a ticker keeps it: CoinGecko lists coins by descending market cap.
void add_page(const boost::json::value& body, boost::json::object& caps) {
  for (const auto& coin : adapters::rows_at(body, {})) {
    const auto* symbol = adapters::member_at(coin, "symbol").if_string();
    const auto ticker = symbol ? types::unicode_upper(*symbol) : std::string();
    if (ticker.empty() || caps.contains(ticker)) {
      continue;
    }
    caps.emplace(ticker, adapters::member_at(coin, "market_cap"));
  }
}

}  // namespace

boost::asio::awaitable<boost::json::value> read_market_caps(store::Store& store, const JsonGet& get,
                                                            const types::Clock& clock) {
  auto stored = read_stored(store);
  if (stored && types::sat_sub(clock.now_ms(), stored->ts) < market_caps_max_age_ms) {
    co_return std::move(stored->data);
  }
  boost::json::object caps;
  for (int page = 1; page <= market_cap_pages; ++page) {
    auto body =
        co_await get(services::coingecko::markets_page_url(services::coingecko::api_root(), market_cap_rows, page));
    // Stops instead of skipping ahead: with pages in descending cap order, what was gathered stays
    // an unbroken top part of the list.
    if (!body) {
      break;
    }
    add_page(*body, caps);
  }
  // Nothing is written here, so the old record keeps its time and a later call tries the fetch
  // again.
  if (caps.empty()) {
    co_return stored ? std::move(stored->data) : boost::json::value(boost::json::object{});
  }
  // caps is copied into the record because it is still needed for the answer below.
  const boost::json::value record{{"data", caps}, {"ts", clock.now_ms()}};
  store.kv_set(std::string(market_caps_key), types::write_json(record));
  co_return boost::json::value(std::move(caps));
}

boost::asio::awaitable<boost::json::value> market_caps(std::shared_ptr<limits::Limiter> limiter,
                                                      std::shared_ptr<store::Store> store, const types::Clock& clock) {
  // The function and both shared pointers live in this coroutine's frame, which keeps the
  // references passed on valid until the await ends.
  const JsonGet get = [limiter](std::string url) { return limiter->get_external(std::move(url)); };
  co_return co_await read_market_caps(*store, get, clock);
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> fetch_json(
    std::shared_ptr<limits::Limiter> limiter, std::string url) {
  co_return co_await limits::fetch::get(*limiter, std::move(url), limits::Lane::foreground);
}

}  // namespace kestrune::commands
