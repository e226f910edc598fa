/*
 * Serves a look-up from its stored row while that is young enough, and otherwise asks CoinGecko,
 * reduces the answer and stores the reduction. The public coroutines share cached_lookup and
 * differ in the CachedLookup they hand it: a key, a lifetime, a request path and a rule that picks
 * what to keep or refuses the answer. Read and write are separate database steps with the request
 * between them. Two calls for one key at the same time can therefore both miss and both send a
 * request.
 */
#include "bt/coingecko/coingecko_lookups.hpp"

#include <cstdint>
#include <functional>
#include <optional>

#include "adapters/url_component.hpp"
#include "bt/coingecko/coingecko_answers.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/db/settings.hpp"
#include "types/checked_math.hpp"
#include "types/clock.hpp"
#include "types/unicode_case.hpp"

namespace kestrune::bt {
namespace {

// A coin's id hardly ever changes; its market record moves every day.
constexpr std::int64_t coin_id_lifetime_ms = 2'592'000'000;
// One day, 24 * 3'600'000 ms; the chart rows use it as well as the market records.
constexpr std::int64_t markets_lifetime_ms = 86'400'000;

using JsonAnswer = std::expected<boost::json::value, std::string>;

// Passed by value into the coroutine, so the key, the path and whatever the rule captured live in
// its frame across the wait.
struct CachedLookup {
  std::string key;
  std::int64_t lifetime_ms = 0;
  std::string path;
  // What of an answer is cached, or why the answer is of no use.
  std::function<JsonAnswer(const boost::json::value& answer)> rule;
};

using Row = std::expected<std::optional<db::CachedAnswer>, std::string>;

// Two kinds of absence: an error is a failed read, an empty optional is a key without a row.
Row read_row(db::LockedConnection& db, const std::string& key) {
  return db.step([&](db::Connection& conn) { return db::cg_cache_get(conn, key); });
}

std::expected<void, std::string> write_row(db::LockedConnection& db, const std::string& key, std::int64_t now_ms,
                                           const boost::json::value& value) {
  return db.step([&](db::Connection& conn) { return db::cg_cache_put(conn, key, now_ms, value); });
}

// A row stamped ahead of the clock counts as fresh.
bool fresh(const db::CachedAnswer& row, std::int64_t lifetime_ms, std::int64_t now_ms) {
  // The bound is strict: with a lifetime of 86'400'000 ms, a row aged 86'399'999 ms still answers
  // and one aged 86'400'000 ms is asked for again.
  return types::sat_sub(now_ms, row.fetched_ms) < lifetime_ms;
}

boost::asio::awaitable<JsonAnswer> cached_lookup(CoinGeckoClient client, db::LockedConnection& db,
                                                 const types::Clock& wall, CachedLookup lookup) {
  // A failed read ends the call before any request is sent.
  auto row = read_row(db, lookup.key);
  if (!row) {
    co_return std::unexpected(std::move(row.error()));
  }
  auto& stored = *row;
  if (stored && fresh(*stored, lookup.lifetime_ms, wall.now_ms())) {
    co_return std::move(stored->value);
  }
  const auto answer = co_await coingecko_get(client, lookup.path);
  // A failed request and an answer the rule refuses become the same kind of error, so both fall
  // back to the old row below.
  auto value = answer ? lookup.rule(*answer) : JsonAnswer(std::unexpected(answer.error()));
  if (!value) {
    // The old row keeps its stamp, so the next call finds it stale again and makes another
    // attempt.
    if (stored) {
      co_return std::move(stored->value);
    }
    co_return std::unexpected(std::move(value.error()));
  }
  // The clock is read again after the wait: the row's age counts from the arrival of the answer,
  // not from the start of the call.
  if (auto written = write_row(db, lookup.key, wall.now_ms(), *value); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return std::move(*value);
}

// The rule holds its own copy of the ticker, because it runs only after the request has been
// waited for.
CachedLookup coin_id_lookup(const std::string& ticker) {
  return {
      .key = coingecko_id_cache_key(ticker),
      .lifetime_ms = coin_id_lifetime_ms,
      .path = "/search?query=" + adapters::url_component(ticker),
      .rule = [ticker](const boost::json::value& answer) { return coin_id_entry(answer, ticker); },
  };
}

CachedLookup markets_lookup(const std::string& id) {
  return {
      .key = coingecko_markets_cache_key(id),
      .lifetime_ms = markets_lifetime_ms,
      .path = "/coins/markets?vs_currency=usd&ids=" + adapters::url_component(id),
      .rule = first_market,
  };
}

CachedLookup chart_lookup(const std::string& id) {
  return {
      .key = "cg:chart:" + id,
      .lifetime_ms = markets_lifetime_ms,
      .path = "/coins/" + adapters::url_component(id) + "/market_chart?vs_currency=usd&days=365",
      .rule = [](const boost::json::value& answer) -> JsonAnswer {
        // This rule refuses nothing: an answer that is no object becomes {"prices": null,
        // "market_caps": null} and is stored like any other. Further members of the answer are
        // dropped.
        const auto* object = answer.if_object();
        boost::json::object kept;
        for (const std::string_view member : {"prices", "market_caps"}) {
          const auto* value = object != nullptr ? object->if_contains(member) : nullptr;
          kept[member] = value != nullptr ? *value : nullptr;
        }
        return kept;
      },
  };
}

}  // namespace

// "doge" and "DOGE" share the row "cg:id:DOGE", while the id in a market key keeps its case.
std::string coingecko_id_cache_key(std::string_view ticker) {
  return "cg:id:" + types::unicode_upper(ticker);
}

std::string coingecko_markets_cache_key(std::string_view id) {
  return "cg:markets:" + std::string(id);
}

boost::asio::awaitable<std::expected<std::string, std::string>> coingecko_coin_id(CoinGeckoClient client,
                                                                                 db::LockedConnection& db,
                                                                                 const types::Clock& wall,
                                                                                 std::string ticker) {
  // The row holds the entry that coin_id_entry made, not the bare id; coin_id_of takes the id out
  // of it, whether it came from the cache or from a new answer.
  const auto entry = co_await cached_lookup(std::move(client), db, wall, coin_id_lookup(ticker));
  if (!entry) {
    co_return std::unexpected(entry.error());
  }
  co_return coin_id_of(*entry);
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_markets(CoinGeckoClient client,
                                                                                        db::LockedConnection& db,
                                                                                        const types::Clock& wall,
                                                                                        std::string id) {
  co_return co_await cached_lookup(std::move(client), db, wall, markets_lookup(id));
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_market_chart(CoinGeckoClient client,
                                                                                            db::LockedConnection& db,
                                                                                            const types::Clock& wall,
                                                                                            std::string id) {
  co_return co_await cached_lookup(std::move(client), db, wall, chart_lookup(id));
}

}  // namespace kestrune::bt
