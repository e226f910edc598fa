/*
 * Fetches the coin list and the market pages from CoinGecko, one request at a time. load_coin_list
 * looks in the store first, and a list it has to fetch is compacted and stored before it is
 * returned, so a later cached answer has the same shape. fetch_market_rows caches nothing and
 * reports failure only in the log: a failed page ends the walk and the caller gets the rows
 * gathered so far. Transport errors pass through without_endpoint before they are logged or
 * returned.
 */
#include "onchain/coingecko.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "onchain/coin_list.hpp"
#include "onchain/onchain_state.hpp"
#include "services/coingecko/coingecko_urls.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "types/clock.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;

constexpr int coin_list_attempts = 4;
// Multiplied by the attempts made so far: 30, 60, 90 s.
constexpr auto coin_list_backoff = 30s;
constexpr auto page_pause = 15s;
constexpr auto rate_limit_pause = 65s;
constexpr int too_many_requests = 429;
constexpr int market_page_rows = 250;

bool is_success(int status) { return status >= 200 && status <= 299; }

// An error in the result means that no response came. A response with a failing HTTP status is
// still a response, so callers test the status themselves.
boost::asio::awaitable<net::HttpResult> get(RpcLink link, std::string url) {
  net::HttpRequest request{.url = std::move(url), .timeout = link.timeout, .max_body_bytes = onchain_max_body_bytes};
  co_return co_await link.http.send(std::move(request));
}

// The stored list when it is younger than a day (a time ahead counts as fresh).
std::optional<boost::json::value> fresh_cached_list(store::Store& store, std::int64_t now_ms) {
  const auto text = store.kv_get(std::string(coin_list_key));
  if (!text) {
    return std::nullopt;
  }
  boost::system::error_code error;
  const auto cached = boost::json::parse(*text, error);
  // A failed parse leaves a null value, for which if_object gives a null pointer, so this may run
  // before the error is tested.
  const auto* object = cached.if_object();
  if (error || object == nullptr) {
    return std::nullopt;
  }
  const auto* ts = object->if_contains("ts");
  // A missing or odd time reads as 0, the start of the epoch, which makes the list too old and
  // leads to a new fetch.
  const std::int64_t fetched = ts != nullptr && ts->is_int64() ? ts->get_int64() : 0;
  if (types::sat_sub(now_ms, fetched) >= coin_list_max_age_ms) {
    return std::nullopt;
  }
  const auto* list = object->if_contains("list");
  return list != nullptr ? *list : boost::json::value(nullptr);
}

// Built outside the coroutines: g++ 12 cannot keep a literal's array in a coroutine frame.
std::string cached_list_text(std::int64_t now_ms, const boost::json::array& list) {
  boost::json::object cached;
  cached["ts"] = now_ms;
  cached["list"] = list;
  return types::write_json(cached);
}

}  // namespace

boost::asio::awaitable<std::expected<boost::json::value, std::string>> load_coin_list(RpcLink link,
                                                                                      store::Store& store,
                                                                                      const types::Clock& clock) {
  if (auto cached = fresh_cached_list(store, clock.now_ms())) {
    co_return std::move(*cached);
  }
  const auto url = services::coingecko::coin_list_url(services::coingecko::api_root());
  // Overwritten by each failed attempt, so the caller gets the reason of the last one.
  std::string failure;
  for (int attempt = 0; attempt < coin_list_attempts; ++attempt) {
    // There is no wait before the first attempt or after the last, so four failures sleep 30 + 60
    // + 90 = 180 s in all.
    if (attempt > 0) {
      co_await net::sleep(coin_list_backoff * attempt);
    }
    const auto response = co_await get(link, url);
    if (!response) {
      failure = without_endpoint(response.error(), url);
      continue;
    }
    if (!is_success(response->status)) {
      failure = fmt::format("HTTP {} {}", response->status, response->reason);
      log::warn(onchain_target, "onchain: CoinGecko coin list: {}", failure);
      continue;
    }
    boost::system::error_code error;
    const auto body = boost::json::parse(response->body, error);
    if (error || !body.is_array()) {
      failure = "an answer that is no list";
      continue;
    }
    auto list = compact_coin_list(body.get_array());
    // The clock is read again because the retries may have taken minutes; the list's age counts
    // from its arrival.
    store.kv_set(std::string(coin_list_key), cached_list_text(clock.now_ms(), list));
    // Deleted only once the new list is stored, so a run that fails leaves the old entry alone.
    store.kv_del(std::string(old_coin_list_key));
    co_return boost::json::value(std::move(list));
  }
  co_return std::unexpected(std::move(failure));
}

boost::asio::awaitable<MarketTable> fetch_market_rows(RpcLink link) {
  MarketTable table;
  for (int page = 1; page <= market_pages; ++page) {
    const auto url = services::coingecko::markets_page_url(services::coingecko::api_root(), market_page_rows, page);
    auto response = co_await get(link, url);
    // One more try per page. A second 429 is not waited out: it fails the status test below and
    // ends the walk.
    if (response && response->status == too_many_requests) {
      co_await net::sleep(rate_limit_pause);
      response = co_await get(link, url);
    }
    if (!response) {
      log::warn(onchain_target, "onchain: CoinGecko markets: {}", without_endpoint(response.error(), url));
      co_return table;
    }
    if (!is_success(response->status)) {
      log::warn(onchain_target, "onchain: CoinGecko markets page {}: HTTP {} {}", page, response->status,
                response->reason);
      co_return table;
    }
    boost::system::error_code error;
    const auto body = boost::json::parse(response->body, error);
    // Unlike a failed request, a body that does not parse costs only its own page, and the walk
    // goes on.
    if (!error) {
      add_market_page(table, body);
    }
    // Also runs after the last page, so the table comes back one pause after its final rows.
    co_await net::sleep(page_pause);
  }
  co_return table;
}

}  // namespace kestrune::onchain
