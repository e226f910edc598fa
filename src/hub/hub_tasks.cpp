#include "hub/hub_tasks.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "alerts/alerts.hpp"
#include "hub/alert_loop.hpp"
#include "hub/history_jobs.hpp"
#include "hub/hub.hpp"
#include "limits/lane.hpp"
#include "log/log.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/interval.hpp"
#include "net/runtime/select.hpp"
#include "pollers/pollers.hpp"
#include "streams/backfill_queue.hpp"
#include "streams/catchup_gate.hpp"
#include "streams/supervisor.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// How often the ingest loop takes the sessions' batches while trades come.
constexpr auto ingest_tick = std::chrono::milliseconds(5);

// The end of one backfill job, as its task reports it to the scheduler.
struct JobEnded {
  bool spot = false;
  types::VenueId venue{};
  std::string symbol;
};

asio::awaitable<void> backfill_job_task(std::shared_ptr<Hub> hub, streams::BackfillJob job,
                                        net::UnboundedSender<JobEnded> ended) {
  // Whatever the job's outcome, the scheduler hears of its end: its key is free again only then.
  struct Report {
    const net::UnboundedSender<JobEnded>& ended;
    const streams::BackfillJob& job;
    ~Report() { ended.send(JobEnded{job.spot, job.venue, job.symbol}); }
  } report{ended, job};
  if (const auto& history = hub->history()) {
    co_await limits::Lane::scope(limits::Lane::backfill, history->run_backfill_job(hub, job));
  } else {
    log::debug(hub_target, "backfill {} {}: no backfill runner in this build", job.symbol,
                    types::source_label(types::source_id(job.venue, job.spot)));
  }
}

asio::awaitable<void> periodic_heal_task(std::shared_ptr<Hub> hub, std::shared_ptr<HistoryJobs> history) {
  struct Finish {
    HealState& heal;
    ~Finish() { heal.finish(); }
  } finish{hub->heal()};
  co_await limits::Lane::scope(limits::Lane::heal, history->periodic_heal(hub));
}

std::vector<std::string> stored_watchlist(store::Store& store) {
  std::vector<std::string> symbols;
  const auto text = store.kv_get("watchlist");
  if (!text) {
    return symbols;
  }
  boost::system::error_code error;
  const auto value = boost::json::parse(*text, error);
  const auto* list = error ? nullptr : value.if_array();
  if (list == nullptr || !std::ranges::all_of(*list, [](const auto& item) { return item.is_string(); })) {
    log::warn(hub_target, "stored watchlist unreadable: not a JSON list of symbol names; defaults used (none)");
    return symbols;
  }
  for (const auto& item : *list) {
    symbols.emplace_back(item.as_string());
  }
  return symbols;
}

// After a stop that was not clean: pages a crash tore would otherwise be written on without a word.
asio::awaitable<void> check_store_task(std::shared_ptr<Hub> hub, std::function<void(const std::string&)> damaged) {
  // Named: g++ 12 mishandles a temporary lambda argument of a coroutine inside a co_await expression.
  auto check = [store = hub->store()] { return store->quick_check(); };
  auto checked = co_await net::run_blocking(std::move(check));
  if (checked) {
    co_return;
  }
  const auto reason = fmt::format("market store {} damaged: {}", hub->store()->path().string(), checked.error());
  log::error(hub_target, "{}", reason);
  if (damaged) {
    damaged(reason);
  }
}

}  // namespace

asio::awaitable<void> gate_release_task(std::shared_ptr<Hub> hub) {
  co_await net::sleep(gate_fallback);
  hub->gate().release();
}

// Hand-over from the venues' sessions to the hub: each session sends what one socket read gave as one batch,
// and this loop takes what has gathered at most once a tick instead of waking for every batch. With dozens of
// streams each read apart, a wake per batch was most of the trade path's cost; a tick adds at most its length
// to a trade's way (the "flow" event is every 250 ms). Senders that fill the channel meanwhile wait for the
// tick (back-pressure), so nothing is lost.
asio::awaitable<void> ingest_loop(std::shared_ptr<Hub> hub, net::Receiver<types::TradeBatch> trades) {
  while (auto batch = co_await trades.recv()) {
    hub->ingest_trades(*batch, /*live=*/true);
    while (auto queued = trades.try_recv()) {
      hub->ingest_trades(*queued, /*live=*/true);
    }
    co_await net::sleep(ingest_tick);
  }
}

asio::awaitable<void> backfill_scheduler(std::shared_ptr<Hub> hub, net::Receiver<streams::BackfillJob> jobs) {
  auto [ended_tx, ended] = net::unbounded_channel<JobEnded>();
  streams::BackfillQueue queue;
  for (;;) {
    auto event = co_await net::select(net::on_recv(jobs), net::on_recv(ended));
    if (event.index() == 0) {
      auto& job = std::get<0>(event);
      if (!job) {
        co_return;
      }
      if (auto start = queue.submit(std::move(*job))) {
        hub->spawn(backfill_job_task(hub, std::move(*start), ended_tx));
      }
      continue;
    }
    const auto& notice = std::get<1>(event);
    if (!notice) {
      co_return;
    }
    for (auto& start : queue.finish(notice->spot, notice->venue, notice->symbol)) {
      hub->spawn(backfill_job_task(hub, std::move(start), ended_tx));
    }
  }
}

asio::awaitable<void> flow_loop(std::shared_ptr<Hub> hub) {
  net::Interval ticks(hub->executor(), flow_period);
  for (;;) {
    co_await ticks.tick();
    hub->flow_cycle();
    hub->note_store_state();
  }
}

asio::awaitable<void> health_loop(std::shared_ptr<Hub> hub) {
  net::Interval ticks(hub->executor(), health_period);
  for (;;) {
    co_await ticks.tick();
    hub->prune_now();
    hub->charts().live_detectors().remove_idle(hub->clock().now_ms(), live_detector_idle_ms);
    hub->emit("health", hub->health());
    const auto& history = hub->history();
    if (history && hub->heal().try_start()) {
      hub->spawn(periodic_heal_task(hub, history));
    }
  }
}

asio::awaitable<void> watchlist_restore(std::shared_ptr<Hub> hub) {
  auto symbols = stored_watchlist(hub->market_store());
  // Alerted symbols must trade for their alerts to fire.
  for (auto& alerted : alerts::alerted_symbols(hub->market_store())) {
    if (std::ranges::find(symbols, alerted) == symbols.end()) {
      symbols.push_back(std::move(alerted));
    }
  }
  // Past the cap every add is refused: a long stored list would take 300 ms a name to say so.
  if (const auto cap = hub->settings().get().max_symbols; symbols.size() > cap) {
    log::warn(hub_target, "restore: {} stored symbols left out from {} on: {}", symbols.size() - cap, symbols[cap],
              watchlist_cap_text(cap));
    symbols.resize(cap);
  }
  for (const auto& symbol : symbols) {
    auto added = co_await hub->add_symbol(symbol);
    if (!added) {
      log::warn(hub_target, "restore {}: {}", symbol, added.error());
    }
    co_await net::sleep(restore_pause);
  }
}

void Hub::start_tasks(net::Receiver<types::TradeBatch> trades, net::Receiver<streams::BackfillJob> jobs) {
  auto self = shared_from_this();
  if (store_->opened_after_unclean_stop()) {
    spawn(check_store_task(self, store_damaged_));
  }
  spawn(gate_release_task(self));
  spawn(ingest_loop(self, std::move(trades)));
  spawn(backfill_scheduler(self, std::move(jobs)));
  start_stream_supervisors();
  spawn(flow_loop(self));
  spawn(health_loop(self));
  spawn(watchlist_restore(self));
  for (auto& poller : pollers::start_pollers(executor_, self)) {
    tasks_.adopt(std::move(poller));
  }
  spawn(alert_loop(self));
}

std::shared_ptr<streams::StreamHub> Hub::supervisor_handle() {
  auto self = shared_from_this();
  streams::StreamHub* view = self.get();
  // Its own count: the last supervisor task to let go marks the supervisors gone, and only then the hub.
  return std::shared_ptr<streams::StreamHub>(view, [self = std::move(self), gone = supervisors_gone_](
                                                           streams::StreamHub*) mutable {
    gone->send(true);
    self.reset();
  });
}

void Hub::start_stream_supervisors() {
  auto handle = supervisor_handle();
  for (const auto& adapter : adapters_) {
    for (const bool spot : {false, true}) {
      if (adapter->serves_market(spot)) {
        supervisors_.push_back(net::spawn(
            executor_, streams::Supervisor::run_market(handle, adapter, spot, symbols_.subscribe(), clock_)));
      }
    }
  }
}

}  // namespace kestrune::hub
