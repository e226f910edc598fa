/*
 * Keeps the unlock calendar current with two background tasks. The main one loops: it downloads
 * the calendar if the last one is too old, asks Binance for the day-open prices still pending,
 * then rests. The other waits for futures prices and announces them. Results go to the shared
 * Unlocks state and to the store, from which the next start loads that state. The "unlocks" event
 * carries no data, so a listener has to ask for the views again.
 */
#include "unlocks/unlock_feed.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_day_open.hpp"
#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "limits/fetch.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "unlocks/defillama_client.hpp"
#include "unlocks/emissions.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::string_view perpetual_quote = "USDT";

void emit_unlocks(const feeds::FeedHub& hub) { hub.emit("unlocks", boost::json::object{}); }

std::size_t distinct_slugs(const std::vector<Event>& events) {
  std::unordered_set<std::string_view> slugs;
  for (const auto& event : events) {
    slugs.insert(event.slug);
  }
  return slugs.size();
}

// The pending pairs sorted by symbol and ts, one per mark key.
std::vector<std::pair<std::string, std::int64_t>> pending_pairs(Unlocks& unlocks, const PriceMap& prices,
                                                                std::int64_t now_ms) {
  const PriceIndex index(prices);
  return unlocks.with_marks([&](const Marks& marks) {
    const auto events = unlocks.merged_events();
    auto pairs = collect_pending_opens(events, now_ms, index, marks);
    // unique only drops neighbours, so the sort must come first; it also puts a day's earliest ts
    // in front. Two unlocks of one symbol at 08:00 and 14:00 then cost one request, made for the
    // 08:00 one.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const auto& a, const auto& b) {
                              return a.first == b.first && day_start(a.second) == day_start(b.second);
                            }),
                pairs.end());
    return pairs;
  });
}

}  // namespace

PriceMap futures_prices_snapshot(feeds::MarketFeed& market) {
  return market.with_board([](const feeds::MarketBoard& board) {
    PriceMap prices;
    for (const auto& [symbol, tick] : board.ticks) {
      if (std::string_view(symbol).ends_with(perpetual_quote) && tick.price > 0) {
        prices.emplace(symbol, tick.price);
      }
    }
    return prices;
  });
}

void store_download(feeds::FeedHub& hub, Unlocks& unlocks, const boost::json::value& document, std::int64_t now_ms) {
  auto events = parse_emissions(document, types::sat_sub(now_ms, parse_back_ms), types::sat_add(now_ms, parse_ahead_ms));
  const auto coins = distinct_slugs(events);
  log::info(unlocks_target, "unlocks: {} cliff unlocks of {} coins", events.size(), coins);
  // The cache is written from events, so this has to come before set_cached takes them by move.
  hub.market_store().kv_set(std::string(cache_key),
                            write_cache(Cache{.ver = cache_version, .fetched = now_ms, .events = events}));
  unlocks.set_cached(std::move(events));
  unlocks.set_updated(now_ms);
  unlocks.set_status({.ok = true, .note = fmt::format("{} coins", coins)});
  // Sent last, so a listener that asks again finds the new events and status.
  emit_unlocks(hub);
}

void record_download_failure(Unlocks& unlocks, std::string_view error) {
  log::warn(unlocks_target, "unlocks: download failed: {}", error);
  // A time above 0 means an earlier calendar is there to show, so the status stays ok. updated is
  // left alone, which makes the task try again after its retry wait.
  if (unlocks.updated() > 0) {
    unlocks.set_status({.ok = true, .note = fmt::format("refresh failed ({}), showing the last download", error)});
  } else {
    unlocks.set_status({.ok = false, .note = fmt::format("DefiLlama did not answer ({}), retrying", error)});
  }
}

void prune_marks(Marks& marks, std::int64_t cutoff_ms) {
  std::erase_if(marks, [&](const auto& mark) {
    const std::string_view key = mark.first;
    // The day is what follows the last colon, or the whole key without one. It must be a number to
    // its last character: BTCUSDT:1700000000000 is read, BTCUSDT:17x is dropped. A start equal to
    // the cutoff stays.
    const auto colon = key.rfind(':');
    const auto day = key.substr(colon == std::string_view::npos ? 0 : colon + 1);
    std::int64_t start = 0;
    const auto [end, error] = std::from_chars(day.data(), day.data() + day.size(), start);
    return error != std::errc{} || end != day.data() + day.size() || start < cutoff_ms;
  });
}

boost::asio::awaitable<bool> record_opening_prices(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                                   std::shared_ptr<Unlocks> unlocks, UnlockTiming timing) {
  const auto prices = futures_prices_snapshot(*market);
  if (prices.empty()) {
    // Without prices no symbol can be matched; false brings the next pass after the short rest.
    co_return false;
  }
  const std::int64_t now_ms = hub.clock().now_ms();
  const auto pairs = pending_pairs(*unlocks, prices, now_ms);
  bool complete = true;
  std::size_t recorded = 0;
  for (const auto& [symbol, ts] : pairs) {
    if (hub.limiter()->binance_pressure()) {
      // Stops asking while the limiter reports pressure; prices recorded so far are still saved
      // below.
      complete = false;
      break;
    }
    const auto answer = co_await limits::fetch::get(
        *hub.limiter(), adapters::binance_day_open_url(symbol, day_start(ts)), limits::Lane::scan);
    // A pair without a readable answer stays unmarked but does not by itself make the pass
    // incomplete, so the long rest can come before its next try.
    if (const auto open = answer ? adapters::binance_day_open(*answer) : std::nullopt) {
      unlocks->with_marks([&](Marks& marks) { marks[mark_key(symbol, ts)] = *open; });
      ++recorded;
    }
    co_await net::sleep(timing.pace);
  }
  if (recorded > 0) {
    const auto text = unlocks->with_marks([&](Marks& marks) {
      // Marks are dated by day start, which can lie almost a day before the unlock, so 31 days
      // cover the 30 days of unlocks that use them.
      prune_marks(marks, types::sat_sub(now_ms, mark_retention_ms));
      return write_opening_prices(marks);
    });
    hub.market_store().kv_set(std::string(opens_key), text);
    emit_unlocks(hub);
  }
  co_return complete;
}

boost::asio::awaitable<void> notify_when_prices_ready(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                                      UnlockTiming timing) {
  // With the default 120 checks half a second apart, the wait ends after about a minute and the
  // event is sent anyway.
  for (int checks = 0; checks < timing.ready_checks;) {
    ++checks;
    if (market->seeded && !futures_prices_snapshot(*market).empty()) {
      break;
    }
    co_await net::sleep(timing.ready_check);
  }
  emit_unlocks(hub);
}

boost::asio::awaitable<void> unlock_feed_task(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                              std::shared_ptr<Unlocks> unlocks, UnlockTiming timing) {
  hub.spawn(notify_when_prices_ready(hub, market, timing));
  auto client = net::HttpClient::create({.user_agent = std::string(net::product_user_agent)});
  if (!client) {
    log::error(unlocks_target, "http client");
    co_return;
  }
  for (;;) {
    // An updated of 0 leads to a download at once. After a failure the loop starts over, so
    // opening prices wait until a download succeeds.
    if (hub.clock().now_ms() - unlocks->updated() >= refresh_age_ms) {
      const auto document = co_await download_emissions(*client);
      if (!document) {
        record_download_failure(*unlocks, document.error());
        co_await net::sleep(timing.retry);
        continue;
      }
      store_download(hub, *unlocks, *document, hub.clock().now_ms());
    }
    const bool complete = co_await record_opening_prices(hub, market, unlocks, timing);
    // The calendar's age is checked only between rests, so a refresh can start an hour or so late.
    co_await net::sleep(complete ? timing.rest : timing.rest_incomplete);
  }
}

void install_unlock_feed(feeds::FeedState& feeds, DocEntries doc_entries) {
  feeds.set_start(feeds::FeedCell::unlocks,
                  [doc_entries = std::move(doc_entries)](
                      feeds::FeedHub& hub, const std::shared_ptr<feeds::MarketFeed>& market) -> std::shared_ptr<void> {
                    // The state is loaded before the task is spawned, so a recent stored calendar
                    // spares the first download.
                    auto unlocks = Unlocks::load(hub.market_store(), doc_entries(hub));
                    hub.spawn(unlock_feed_task(hub, market, unlocks, {}));
                    log::info(feeds::feeds_target, "overview unlocks: started");
                    return unlocks;
                  });
}

}  // namespace kestrune::unlocks
