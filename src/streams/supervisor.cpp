/*
 * Keeps the watched symbols streaming from every venue market that is served. One run_market task
 * per market splits the symbols into groups and starts a run_group task for each; that task
 * connects, waits for the stream to end, records why and tries again after a pause. Trades bypass
 * these tasks and go from the session straight into the hub's ingest channel. The watched-symbols
 * cell drives both levels: run_market adds and drops whole groups, while run_group reconnects when
 * a symbol of its own group returns.
 */
#include "streams/supervisor.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <unordered_set>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "adapters/stream_sink.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/select.hpp"
#include "net/runtime/task.hpp"
#include "net/ws_backoff.hpp"

namespace kestrune::streams {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Venues and groups connect spread out instead of all at once.
constexpr auto venue_stagger = 150ms;
constexpr auto group_spacing = 250ms;
constexpr std::int64_t backoff_base_ms = 100;
constexpr std::int64_t backoff_spread_ms = 400;
// A run of failures longer than this marks the streams stale rather than reconnecting.
constexpr std::int64_t stale_after_ms = 45000;

// Stops the attempt's stream and tells the hub, however the attempt ends (the group's own abort included).
class StreamGuard {
public:
  StreamGuard(std::vector<std::string> live, net::AbortHandle stream, std::shared_ptr<StreamHub> hub,
              types::SourceId src)
      : live_(std::move(live)), stream_(std::move(stream)), hub_(std::move(hub)), src_(src) {}
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;
  // The stream is told to stop before the hub records where it stood. Copying is deleted because a
  // second destructor run would report the same streams down twice.
  ~StreamGuard() {
    stream_.abort();
    hub_->report_streams_down(src_, live_);
  }

private:
  std::vector<std::string> live_;
  net::AbortHandle stream_;
  std::shared_ptr<StreamHub> hub_;
  types::SourceId src_;
};

// Keeps the group's order. The set holds views into `watched`, so it must not outlive this call.
std::vector<std::string> still_watched(const std::vector<std::string>& group, const WatchedSymbols& watched) {
  const std::unordered_set<std::string_view> watched_set(watched.begin(), watched.end());
  std::vector<std::string> live;
  for (const auto& symbol : group) {
    if (watched_set.contains(symbol)) {
      live.push_back(symbol);
    }
  }
  return live;
}

// Looks for additions only: going from A, B to A does not count, so losing a symbol does not cut
// the stream for those that remain.
bool gained_symbol(const std::vector<std::string>& now_live, const std::vector<std::string>& live) {
  return std::ranges::any_of(now_live, [&](const std::string& symbol) { return std::ranges::find(live, symbol) == live.end(); });
}

// An event that carries no value, such as net::Closed, restarts nothing.
bool restarts_venue(const net::BroadcastEvent<std::uint8_t>& event, types::VenueId venue) {
  const auto* key = std::get_if<std::uint8_t>(&event);
  return key != nullptr && (*key == restart_all_venues || *key == static_cast<std::uint8_t>(venue));
}

struct RunningGroup {
  std::vector<std::string> symbols;
  net::JoinHandle<GroupEnd> task;
  // Empty until run_market has joined the finished task; once set, it keeps the task from being
  // joined again.
  std::optional<GroupEnd> ended;
};

// The market supervisor's groups: aborting the supervisor aborts them (their streams end with them); when
// the supervisor ends by itself they keep running.
struct RunningGroups {
  std::vector<RunningGroup> list;
  bool keep_running = false;

  RunningGroups() = default;
  RunningGroups(const RunningGroups&) = delete;
  RunningGroups& operator=(const RunningGroups&) = delete;
  ~RunningGroups() {
    if (keep_running) {
      return;
    }
    for (const auto& group : list) {
      group.task.abort();
    }
  }
};

// The attempt's sink: its trades go straight to the hub's ingest, and its connect marks the symbols live and
// asks for their gaps before the first trade goes in. It owns what it uses: the session may still call it
// while an aborted group unwinds.
adapters::StreamSink attempt_sink(const std::shared_ptr<StreamHub>& hub, types::VenueId venue, bool spot,
                                  std::vector<std::string> live, std::shared_ptr<std::atomic<bool>> connected) {
  return {hub->ingest(), [hub, venue, spot, live = std::move(live), connected = std::move(connected)] {
            connected->store(true);
            log::info(supervisor_target, "{}/{} connected ({} symbols)", types::venue_name(venue),
                      types::market_text(spot), live.size());
            const auto src = types::source_id(venue, spot);
            for (const auto& symbol : live) {
              Supervisor::upsert_entry(hub->streams(), src, symbol, types::StreamState::live, "");
              hub->request_gap_fill(venue, spot, symbol);
            }
          }};
}

// Why an attempt's stream ended: the task's failure (its abort included), the session's error, or "closed".
std::string down_reason(const net::TaskResult<adapters::StreamResult>& outcome) {
  if (!outcome) {
    return outcome.error();
  }
  if (!*outcome) {
    return outcome->error();
  }
  return "closed";
}

// Runs the venue's stream to its end.
asio::awaitable<adapters::StreamResult> stream_task(std::shared_ptr<adapters::Venue> venue, bool spot,
                                                    std::vector<std::string> live, adapters::StreamSink sink) {
  co_return co_await venue->stream(spot, std::move(live), std::move(sink));
}

}  // namespace

// The clock supplies the jitter, so the result lies 100 to 499 ms above backoff_ms. With a backoff
// of 1000 and a clock of 1234567 the spread is 167 and the sleep 1267 ms. The second modulo keeps
// the spread in 0 to 399 for a negative clock too: -1 gives 399.
std::int64_t backoff_sleep_ms(std::int64_t backoff_ms, std::int64_t now_ms) {
  const auto spread = ((now_ms % backoff_spread_ms) + backoff_spread_ms) % backoff_spread_ms;
  return backoff_ms + backoff_base_ms + spread;
}

// Leaves the note alone, so the reason for the last failure stays readable during the next
// attempt.
void Supervisor::mark_attempt(StreamTable& table, types::SourceId src, std::string_view symbol, bool first_attempt) {
  table.update(src, symbol, [first_attempt](types::StreamStatus& entry) {
    if (first_attempt) {
      entry.state = types::StreamState::connecting;
    } else {
      entry.state = types::StreamState::reconnecting;
      entry.reconnects += 1;
    }
  });
}

void Supervisor::upsert_entry(StreamTable& table, types::SourceId src, std::string_view symbol,
                              types::StreamState state, std::string_view note) {
  table.update(src, symbol, [state, note](types::StreamStatus& entry) {
    entry.state = state;
    entry.note = std::string(note);
  });
}

// The market tasks' handles are dropped here. The tasks keep a reference to `clock`, not a copy,
// so it must outlive them and the groups they start.
void Supervisor::start(const asio::any_io_executor& executor, std::shared_ptr<StreamHub> hub,
                       const types::Clock& clock) {
  for (const auto& venue : hub->adapters()) {
    for (const bool spot : {false, true}) {
      if (venue->serves_market(spot)) {
        net::spawn(executor, run_market(hub, venue, spot, hub->watch_symbols(), clock));
      }
    }
  }
}

asio::awaitable<void> Supervisor::run_market(std::shared_ptr<StreamHub> hub, std::shared_ptr<adapters::Venue> venue,
                                             bool spot, net::WatchReceiver<WatchedSymbols> watched,
                                             const types::Clock& clock) {
  auto executor = co_await asio::this_coro::executor;
  const auto venue_id = venue->venue();
  // The venue's numeric id sets its delay: id 2 waits 300 ms, in both of its markets.
  co_await net::sleep(venue_stagger * static_cast<int>(venue_id));
  const auto chunk = venue->stream_chunk();
  // A zero chunk would leave the offset below standing still, and the loop would spawn empty
  // groups without end.
  if (chunk == 0) {
    log::error(supervisor_target, "{}/{} streams not started: chunk size must be non-zero", types::venue_name(venue_id),
               types::market_text(spot));
    co_return;
  }
  RunningGroups running;
  auto& groups = running.list;
  for (;;) {
    // A copy, because the views in watched_set point into it and must hold across the suspensions
    // below.
    const auto snapshot = watched.get();
    const std::unordered_set<std::string_view> watched_set(snapshot.begin(), snapshot.end());
    for (auto& group : groups) {
      if (!group.ended && group.task.is_finished()) {
        auto end = co_await group.task.join();
        // A task that failed or was aborted has no GroupEnd; it counts as unwatched so that the
        // group is dropped and its symbols can be grouped afresh.
        group.ended = end ? *end : GroupEnd::unwatched;
      }
    }
    // An ended group is dropped so its symbols can stream again; an unsupported one stays to hold them back.
    std::erase_if(groups, [&](const RunningGroup& group) {
      const bool watched_any = std::ranges::any_of(group.symbols, [&](const std::string& symbol) {
        return watched_set.contains(symbol);
      });
      // One watched symbol is enough to keep a running group whole. An unsupported group stays
      // until none of its symbols is watched, so watching one of them again later brings a new
      // try.
      const bool keep = watched_any && (!group.ended || *group.ended == GroupEnd::unsupported);
      if (!keep) {
        group.task.abort();
      }
      return !keep;
    });
    std::unordered_set<std::string> covered;
    for (const auto& group : groups) {
      covered.insert(group.symbols.begin(), group.symbols.end());
    }
    std::vector<std::string> fresh;
    for (const auto& symbol : snapshot) {
      // The insert both skips symbols a kept group already has and drops duplicates within the
      // watch list.
      if (covered.insert(symbol).second) {
        fresh.push_back(symbol);
      }
    }
    // Five new symbols with a chunk of 2 make groups of 2, 2 and 1. Existing groups are not topped
    // up, so their connections are left undisturbed.
    for (std::size_t offset = 0; offset < fresh.size(); offset += chunk) {
      const auto end = fresh.begin() + static_cast<std::ptrdiff_t>(std::min(fresh.size(), offset + chunk));
      std::vector<std::string> symbols(fresh.begin() + static_cast<std::ptrdiff_t>(offset), end);
      auto task = net::spawn(executor, run_group(hub, venue, spot, symbols, clock));
      groups.push_back({std::move(symbols), std::move(task), std::nullopt});
      co_await net::sleep(group_spacing);
    }
    if (!co_await watched.changed()) {
      // No further change can come, but the streams are still wanted; without this flag, leaving
      // the scope would abort every group.
      running.keep_running = true;
      co_return;
    }
  }
}

asio::awaitable<GroupEnd> Supervisor::run_group(std::shared_ptr<StreamHub> hub, std::shared_ptr<adapters::Venue> venue,
                                                bool spot, std::vector<std::string> group,
                                                const types::Clock& clock) {
  auto executor = co_await asio::this_coro::executor;
  const auto venue_id = venue->venue();
  const auto src = types::source_id(venue_id, spot);
  const auto venue_name = types::venue_name(venue_id);
  const auto market = types::market_text(spot);
  // Each group has its own copy, so one group's failures do not lengthen another's pauses.
  net::WsBackoff backoff = net::venue_stream_backoff;
  std::optional<std::int64_t> down_since_ms;
  bool first_attempt = true;
  for (;;) {
    // Subscribed before the snapshot, so no change after it goes unseen.
    auto changes = hub->watch_symbols();
    const auto live = still_watched(group, changes.get());
    if (live.empty()) {
      co_return GroupEnd::unwatched;
    }
    for (const auto& symbol : live) {
      mark_attempt(hub->streams(), src, symbol, first_attempt);
    }
    // Shared with the sink, which may outlive this pass of the loop. It tells an attempt that
    // connected and then fell from one that never got through.
    auto connected = std::make_shared<std::atomic<bool>>(false);
    auto stream =
        net::spawn(executor, stream_task(venue, spot, live, attempt_sink(hub, venue_id, spot, live, connected)));
    auto restarts = hub->subscribe_restarts();
    bool side_channels_open = true;
    // Optional so that a normal end can release it before the pause; if the group is aborted while
    // suspended, destroying the frame does the same work.
    std::optional<StreamGuard> guard(std::in_place, live, stream.abort_handle(), hub, src);
    std::optional<net::TaskResult<adapters::StreamResult>> outcome;
    while (!outcome) {
      // Once either side channel has closed, only the stream's end is awaited. The next attempt
      // subscribes to both again.
      if (!side_channels_open) {
        outcome = co_await stream.join();
        continue;
      }
      auto event = co_await net::select(net::on_recv(restarts), net::on_changed(changes), net::on_join(stream));
      if (event.index() == 0) {
        const auto& restart = std::get<0>(event);
        side_channels_open = !std::holds_alternative<net::Closed>(restart);
        if (restarts_venue(restart, venue_id)) {
          stream.abort();  // its end arrives as the stream's join
        }
      } else if (event.index() == 1) {
        side_channels_open = std::get<1>(event);
        // A symbol of the group watched again after this attempt left it out: reconnect to take it in.
        if (side_channels_open && gained_symbol(still_watched(group, changes.get()), live)) {
          stream.abort();
        }
      } else {
        outcome = std::move(std::get<2>(event));
      }
    }

    guard.reset();
    // With no one left to read trades, the group ends here instead of reconnecting, and the status
    // entries stay as they are.
    if (hub->ingest().is_closed()) {
      co_return GroupEnd::ingest_closed;
    }
    // Any successful connect ends the run of failures, so both the backoff and the stale timer
    // begin again, however short the connection was.
    if (*connected) {
      backoff.reset();
      down_since_ms.reset();
    }
    const auto reason = down_reason(*outcome);
    log::warn(supervisor_target, "{}/{} stream down: {}", venue_name, market, reason);
    const auto now_ms = clock.now_ms();
    if (!down_since_ms) {
      down_since_ms = now_ms;
    }
    // down_since_ms is the first failure of the run, so that one always reads as reconnecting.
    // Exactly 45000 ms later is still reconnecting; 45001 is stale.
    const auto state =
        now_ms - *down_since_ms > stale_after_ms ? types::StreamState::stale : types::StreamState::reconnecting;
    for (const auto& symbol : live) {
      upsert_entry(hub->streams(), src, symbol, state, reason);
    }
    // The verdict rests on the error text, so an adapter must keep the words "not supported" in it
    // to stop the retries. After a connect the same words lead to an ordinary retry.
    if (!*connected && reason.find("not supported") != std::string::npos) {
      for (const auto& symbol : live) {
        upsert_entry(hub->streams(), src, symbol, types::StreamState::unsupported, reason);
      }
      co_return GroupEnd::unsupported;
    }
    const auto backoff_ms = std::chrono::duration_cast<std::chrono::milliseconds>(backoff.take()).count();
    const auto pause = std::chrono::milliseconds(backoff_sleep_ms(backoff_ms, clock.now_ms()));
    co_await net::sleep(pause);
    first_attempt = false;
  }
}

}  // namespace kestrune::streams
