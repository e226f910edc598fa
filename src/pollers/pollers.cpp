/*
 * Runs the endless coroutines that keep the market statistics up to date. Open interest and
 * funding share one loop over all perpetual venues, given a fetch step and a keep step; the others
 * have loops of their own because they read one venue or load history. Results go to the store, to
 * the hub's latest values, or to both. The pauses are awaited, so a waiting poller does not block
 * its thread, and they come on top of the time the requests take.
 */
#include "pollers/pollers.hpp"

#include <chrono>
#include <set>
#include <string>

#include "adapters/binance/binance_series.hpp"
#include "adapters/venue_registry.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "store/store.hpp"

namespace kestrune::pollers {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// An empty watchlist is looked at again this often.
constexpr auto idle_pause = 3s;
// With 10 symbols on 3 venues, a pass spends 30 x 150 ms = 4.5 s in these pauses, before the pass
// pause.
constexpr auto venue_request_pause = 150ms;
constexpr auto oi_pass_pause = 30s;
constexpr auto live_oi_pass_pause = 5s;
constexpr auto oi_history_request_pause = 400ms;
constexpr auto oi_history_deep_pause = 500ms;
constexpr auto oi_history_pass_pause = 180s;
// The deep history (the adapter's paged read) every 40th pass only: about every two hours.
constexpr unsigned oi_history_deep_every = 40;
constexpr auto funding_pass_pause = 60s;
constexpr auto positioning_request_pause = 300ms;
constexpr auto positioning_pass_pause = 300s;
constexpr auto seed_pass_pause = 5s;
// Asked for per symbol and venue, once, by the history seed.
constexpr std::uint32_t seed_funding_points = 200;

// Keeps the hub's venue order. Callers take the list once, before their loop, which holds because
// the adapters are fixed after start-up.
std::vector<std::shared_ptr<adapters::Venue>> perpetual_venues(const PollerHub& hub) {
  std::vector<std::shared_ptr<adapters::Venue>> venues;
  for (const auto& adapter : hub.adapters()) {
    if (adapter->serves_market(/*spot=*/false)) {
      venues.push_back(adapter);
    }
  }
  return venues;
}

// Pass after pass over every watched symbol on every perpetual venue, a pause after each request; a failed
// request is logged ("{kind} {venue} {symbol}: {error}") and the pass goes on.
template <typename Reading, typename Fetch, typename Keep>
asio::awaitable<void> poll_every_venue(std::shared_ptr<PollerHub> hub, std::string_view kind, net::Duration pass_pause,
                                       Fetch fetch, Keep keep) {
  // The venues are read once, but the symbols anew in each pass: a symbol added during a pass
  // waits for the next one.
  const auto venues = perpetual_venues(*hub);
  for (;;) {
    const auto symbols = hub->watched();
    if (symbols.empty()) {
      // Without this pause an empty watchlist would make the loop spin without ever giving up its
      // thread.
      co_await net::sleep(idle_pause);
      continue;
    }
    for (const auto& symbol : symbols) {
      for (const auto& venue : venues) {
        const auto id = venue->venue();
        adapters::VenueResult<Reading> reading = co_await fetch(*venue, symbol);
        if (!reading) {
          log::debug(pollers_target, "{} {} {}: {}", kind, types::venue_name(id), symbol, reading.error());
        } else {
          keep(*hub, symbol, id, *reading);
        }
        // Also reached after a failed request, so errors do not speed up the requests.
        co_await net::sleep(venue_request_pause);
      }
    }
    co_await net::sleep(pass_pause);
  }
}

}  // namespace

// Each poller gets its own shared handle to the hub, which keeps the hub alive while the poller's
// coroutine exists.
std::vector<net::JoinHandle<void>> start_pollers(const asio::any_io_executor& executor, std::shared_ptr<PollerHub> hub) {
  std::vector<net::JoinHandle<void>> pollers;
  pollers.push_back(net::spawn(executor, poll_open_interest(hub)));
  pollers.push_back(net::spawn(executor, poll_binance_live_oi(hub)));
  pollers.push_back(net::spawn(executor, poll_oi_history(hub)));
  pollers.push_back(net::spawn(executor, poll_funding(hub)));
  pollers.push_back(net::spawn(executor, poll_positioning(hub)));
  pollers.push_back(net::spawn(executor, poll_history_seed(hub)));
  return pollers;
}

asio::awaitable<void> poll_open_interest(std::shared_ptr<PollerHub> hub) {
  // This is a plain function that returns the shared loop's awaitable. The lambdas capture nothing
  // and are passed by value, so they live in the loop's coroutine and not in this call.
  return poll_every_venue<types::OiPoint>(
      std::move(hub), "oi", oi_pass_pause,
      [](adapters::Venue& venue, std::string symbol) { return venue.open_interest(std::move(symbol)); },
      [](PollerHub& hub, const std::string& symbol, types::VenueId venue, const types::OiPoint& point) {
        // A reading of zero or less is dropped whole, so it neither enters the store nor replaces
        // the last good value.
        if (point.usd <= 0) {
          return;
        }
        // The history venue's stored open interest comes from its 5-minute history alone.
        if (!types::venue_info(venue).oi_history_source) {
          hub.market_store().save_oi(point);
        }
        // Done for the history venue too, whose entry `poll_binance_live_oi` also writes;
        // whichever reading comes last stands.
        hub.note_oi(symbol, venue, point);
      });
}

asio::awaitable<void> poll_binance_live_oi(std::shared_ptr<PollerHub> hub) {
  const auto venue = types::venue_with(&types::VenueInfo::oi_history_source);
  const auto adapter = adapters::find_adapter(hub->adapters(), venue);
  for (;;) {
    if (adapter) {
      for (const auto& symbol : hub->watched()) {
        // Symbols are asked one after another with no pause between them; the pause comes once per
        // pass. A failed or non-positive reading is skipped without a log line, and the earlier
        // value stays.
        auto point = co_await adapter->open_interest(symbol);
        if (point && point->usd > 0) {
          hub->note_oi(symbol, venue, *point);
        }
      }
    }
    co_await net::sleep(live_oi_pass_pause);
  }
}

asio::awaitable<void> poll_oi_history(std::shared_ptr<PollerHub> hub) {
  const auto adapter =
      adapters::find_adapter(hub->adapters(), types::venue_with(&types::VenueInfo::oi_history_source));
  // Counting from 1 makes pass 40 the first deep one, and then 80 and 120. Until then the deep
  // history comes from `poll_history_seed`, which asks the perpetual venues for it when a symbol
  // first appears.
  for (unsigned pass = 1;; ++pass) {
    // A symbol added to an empty watchlist gets its history within seconds, not a pass pause later.
    while (hub->watched().empty()) {
      co_await net::sleep(idle_pause);
    }
    // A deep pass does not replace the recent read below; both run, the deep one first.
    if (adapter && pass % oi_history_deep_every == 0) {
      for (const auto& symbol : hub->watched()) {
        auto points = co_await adapter->oi_history(symbol);
        if (points) {
          hub->market_store().save_oi_batch(*points);
        }
        co_await net::sleep(oi_history_deep_pause);
      }
    }
    // The watchlist is read again here, since a deep pass may have taken long enough for it to
    // change.
    for (const auto& symbol : hub->watched()) {
      // This read goes straight through the hub's REST source, so it runs even when no adapter was
      // found.
      if (auto points = co_await adapters::binance_recent_oi_history(hub->rest(), symbol)) {
        hub->market_store().save_oi_batch(*points);
      }
      co_await net::sleep(oi_history_request_pause);
    }
    co_await net::sleep(oi_history_pass_pause);
  }
}

asio::awaitable<void> poll_funding(std::shared_ptr<PollerHub> hub) {
  return poll_every_venue<types::FundingPoint>(
      std::move(hub), "funding", funding_pass_pause,
      [](adapters::Venue& venue, std::string symbol) { return venue.funding(std::move(symbol)); },
      [](PollerHub& hub, const std::string& symbol, types::VenueId venue, const types::FundingPoint& point) {
        // Unlike open interest, funding is stored and noted whatever its value, as zero and
        // negative rates are valid readings.
        hub.market_store().save_funding(point);
        hub.note_funding(symbol, venue, point);
      });
}

asio::awaitable<void> poll_positioning(std::shared_ptr<PollerHub> hub) {
  const auto adapter =
      adapters::find_adapter(hub->adapters(), types::venue_with(&types::VenueInfo::positioning_source));
  for (;;) {
    const auto symbols = hub->watched();
    // A missing adapter stays missing, so the poller then just idles in this branch.
    if (symbols.empty() || !adapter) {
      co_await net::sleep(idle_pause);
      continue;
    }
    for (const auto& symbol : symbols) {
      auto point = co_await adapter->positioning(symbol);
      // Three checks in order: the request succeeded, it held a reading, and the reading's `gls`
      // is above zero. The order matters, as each one makes the next dereference valid.
      if (point && *point && (*point)->gls > 0) {
        hub->market_store().save_positioning(symbol, **point);
        hub->note_positioning(symbol, **point);
      }
      co_await net::sleep(positioning_request_pause);
    }
    co_await net::sleep(positioning_pass_pause);
  }
}

asio::awaitable<void> poll_history_seed(std::shared_ptr<PollerHub> hub) {
  const auto venues = perpetual_venues(*hub);
  // Lives as long as the coroutine, so a symbol taken off the watchlist and added again is not
  // loaded twice.
  std::set<std::string> seeded;
  for (;;) {
    // The list is looked at again after each pause, so a new symbol is seeded about 5 s after it
    // appears, or later if a pass is still loading others.
    for (const auto& symbol : hub->watched()) {
      // Once per process, even when every request failed.
      if (!seeded.insert(symbol).second) {
        continue;
      }
      for (const auto& venue : venues) {
        // The two histories are independent: a failed funding request does not keep the open
        // interest from being loaded.
        if (auto funding = co_await venue->funding_history(symbol, seed_funding_points)) {
          hub->market_store().insert_funding_batch(*funding);
        }
        if (auto oi = co_await venue->oi_history(symbol)) {
          hub->market_store().save_oi_batch(*oi);
        }
      }
    }
    co_await net::sleep(seed_pass_pause);
  }
}

}  // namespace kestrune::pollers
