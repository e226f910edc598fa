/*
 * Drives the token table through its life: wait for the futures board, load CoinGecko's data, then
 * map or refresh, count, and sleep. One cycle runs at a time, and its outcome alone decides how
 * long the task sleeps before the next. The time of the last full mapping lives in the task and is
 * changed by the cycle, so a restart begins with a full mapping. A new table is built aside and
 * published only once its decimals are resolved.
 */
#include "onchain/token_universe.hpp"

#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "feeds/market_feed.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "onchain/chains.hpp"
#include "onchain/coingecko.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/token_decimals.hpp"
#include "onchain/token_map.hpp"
#include "types/checked_math.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view status_key = "map";
constexpr int seeded_checks = 60;
constexpr auto seeded_pause = 1s;
constexpr auto after_coin_list = 5s;
constexpr auto retry_pause = 120s;
constexpr auto cycle_pause = 900s;

// Tells the task which pause follows: retry means 120 s, rest 900 s.
enum class CycleEnd { retry, rest };

// A retry leaves the last failure shown until it ends: the card says what failed, not that it is loading.
boost::asio::awaitable<CycleEnd> cycle(RpcLink link, feeds::FeedHub& hub, OnchainState& state,
                                       feeds::MarketFeed& market, std::int64_t& last_full_ms, bool retrying) {
  if (!retrying) {
    state.set_status(std::string(status_key), false, "loading the CoinGecko coin list");
  }
  // Awaited into a name, never inside a condition: g++ 12 miscompiles a co_await in one.
  const auto first_list = co_await load_coin_list(link, hub.market_store(), hub.clock());
  if (!first_list) {
    state.set_status(std::string(status_key), false,
                     fmt::format("CoinGecko coin list unavailable ({}), retrying", first_list.error()));
    co_return CycleEnd::retry;
  }
  // Spaces out the coin list and the market pages; the wait applies even when the list came from
  // the cache.
  co_await net::sleep(after_coin_list);
  if (!retrying) {
    state.set_status(std::string(status_key), false, "loading CoinGecko market data");
  }
  const auto rows = co_await fetch_market_rows(link);
  if (rows.empty()) {
    state.set_status(std::string(status_key), false, "CoinGecko did not answer, retrying");
    co_return CycleEnd::retry;
  }
  const bool mapped = state.with_tokens([](const TokenTable& table) { return !table.empty(); });
  if (!needs_full_mapping(hub.clock().now_ms(), last_full_ms, mapped)) {
    state.with_tokens([&](TokenTable& table) { refresh_market_data(table, rows); });
  } else if (const auto list = co_await load_coin_list(link, hub.market_store(), hub.clock())) {
    auto table = map_tokens(*list, rows, futures_rows(market));
    state.publish_tokens(co_await resolve_decimals(link, hub.market_store(), state, std::move(table)));
    // Read after the decimals are resolved, so the six hours run from the end of the mapping, not
    // from its start.
    last_full_ms = hub.clock().now_ms();
  }
  const auto count = state.with_tokens([](const TokenTable& table) { return count_tokens(table); });
  if (count.total == 0) {
    state.set_status(std::string(status_key), false, "no tokens mapped yet, retrying");
    // A table can hold chains whose tokens have all been removed; it is not empty and would pass
    // as mapped. Resetting the time makes the next cycle map anew instead of refreshing nothing.
    last_full_ms = 0;
    co_return CycleEnd::retry;
  }
  state.set_status(std::string(status_key), true, fmt::format("watching tokens: {}", count.text));
  log::info(onchain_target, "onchain: watching {}", count.text);
  co_return CycleEnd::rest;
}

}  // namespace

bool needs_full_mapping(std::int64_t now_ms, std::int64_t last_full_ms, bool mapped) {
  // The age must exceed the limit: exactly 21600000 ms still refreshes, one more maps anew. The
  // subtraction saturates instead of overflowing, and a clock set back gives a negative age, which
  // refreshes.
  return !mapped || types::sat_sub(now_ms, last_full_ms) > full_mapping_ms;
}

TokenCount count_tokens(const TokenTable& table) {
  TokenCount count;
  const auto add = [&](std::string_view chain, std::size_t tokens) {
    // A chain whose tokens are all gone is still named, as "0 on Ethereum", and adds nothing to
    // the total.
    count.text += fmt::format("{}{} on {}", count.text.empty() ? "" : ", ", tokens, chain_display_name(chain));
    count.total += tokens;
  };
  for (const auto& chain : chain_table()) {
    if (const auto found = table.find(std::string(chain.id)); found != table.end()) {
      add(chain.id, found->second.size());
    }
  }
  if (const auto found = table.find("sol"); found != table.end()) {
    add("sol", found->second.size());
  }
  return count;
}

boost::asio::awaitable<void> run_token_universe(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state,
                                                std::shared_ptr<feeds::MarketFeed> market) {
  // Waits at most 60 x 1 s and then goes on regardless. With no futures rows the first mapping
  // comes out empty, which leads to a retry after 120 s.
  for (int check = 0; check < seeded_checks && !market->seeded; ++check) {
    co_await net::sleep(seeded_pause);
  }
  std::int64_t last_full_ms = 0;
  bool retrying = false;
  for (;;) {
    const auto end = co_await cycle(link, hub, *state, *market, last_full_ms, retrying);
    retrying = end == CycleEnd::retry;
    // The cycle has ended before this sleep, so a slow one pushes the next back and the two cannot
    // overlap.
    co_await net::sleep(retrying ? retry_pause : cycle_pause);
  }
}

}  // namespace kestrune::onchain
