/*
 * Builds the market hub, shuts it down and does its housekeeping. Creation runs the steps that can
 * fail first, gathers their results in Parts, constructs the hub and then starts its tasks with
 * the receiving ends of two channels whose sending ends the hub keeps. Shutdown goes the other way
 * and waits for each group of tasks in turn. In between, health reports and refills follow the
 * store writer's losses, and pruning trims the flow buffers and the store by one retention cutoff.
 */
#include "hub/hub.hpp"

#include <system_error>

#include <fmt/format.h>

#include "hub/candle_interval.hpp"
#include "hub/gap_records.hpp"
#include "hub/history_jobs.hpp"
#include "hub/hub_settings.hpp"
#include "limits/limiter_rest.hpp"
#include "log/log.hpp"
#include "streams/catchup_gate.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/tradfi.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// Open interest, positioning and funding are kept for 35 days, whatever the trade retention.
constexpr std::int64_t statistics_keep_ms = 3024000000;

std::expected<void, std::string> create_data_folder(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) {
    return std::unexpected(fmt::format("cannot create the data folder {}: {}", data_dir.string(), error.message()));
  }
  // Refuses a path that exists but is no folder, even when the call above reported no error.
  if (!std::filesystem::is_directory(data_dir, error)) {
    return std::unexpected(fmt::format("cannot create the data folder {}: not a folder", data_dir.string()));
  }
  return {};
}

}  // namespace

// What create() has built by the time nothing can be refused any more; the constructor moves each
// piece into its member, so it has no error to report.
struct Hub::Parts {
  std::shared_ptr<limits::Limiter> limiter;
  std::shared_ptr<adapters::RestSource> rest;
  adapters::VenueList adapters;
  std::shared_ptr<store::Store> store;
  types::Settings settings;
  net::Sender<types::TradeBatch> trades_tx;
  net::UnboundedSender<streams::BackfillJob> backfill_tx;
};

std::expected<std::shared_ptr<Hub>, std::string> Hub::create(asio::any_io_executor executor,
                                                             const std::filesystem::path& data_dir, Emitter emitter,
                                                             HubOptions options) {
  if (auto folder = create_data_folder(data_dir); !folder) {
    return std::unexpected(folder.error());
  }
  const auto store_path = data_dir / market_store_file;
  options.store.writer.wall = options.clock;  // the writer dates its losses on the hub's time
  auto store = store::open_store(store_path, options.store);
  if (!store) {
    return std::unexpected(fmt::format("{} {}: {}", store_open_failure, store_path.string(), store.error()));
  }
  auto limiter = limits::Limiter::create(options.limiter);
  if (!limiter) {
    return std::unexpected(fmt::format("cannot build the request limiter: {}", limiter.error()));
  }
  // Both the REST source and the venues are built from *limiter here, before it is moved into
  // parts below.
  auto rest = options.rest ? options.rest : std::make_shared<limits::LimiterRest>(*limiter);
  auto venues = options.venues ? options.venues(rest) : adapters::venue_registry(rest);
  const auto settings_text = (*store)->kv_get("settings");
  if (settings_text) {
    // This parse only decides whether to warn; the settings in use come from settings_from_stored,
    // which gets the same text.
    if (auto read = types::Settings::from_json(*settings_text); !read) {
      log::warn(hub_target, "stored settings unreadable: {}; defaults used", read.error());
    }
  }
  auto settings = settings_from_stored(settings_text);
  auto [trades_tx, trades_rx] = net::channel<types::TradeBatch>(streams::ingest_capacity);
  auto [backfill_tx, backfill_rx] = net::unbounded_channel<streams::BackfillJob>();

  Parts parts{.limiter = std::move(*limiter),
              .rest = std::move(rest),
              .adapters = std::move(venues),
              .store = std::move(*store),
              .settings = settings,
              .trades_tx = std::move(trades_tx),
              .backfill_tx = std::move(backfill_tx)};
  auto hub = std::make_shared<Hub>(Key{}, std::move(parts), std::move(executor), std::move(emitter), options);
  if (options.install_feeds) {
    options.install_feeds(hub->feeds_);
  }
  // Tasks start here and not in the constructor, because shared_from_this() works only once
  // make_shared has handed the hub to a shared_ptr.
  hub->start_tasks(std::move(trades_rx), std::move(backfill_rx));
  return hub;
}

// Members are initialised in the order the class declares them, not in the order of this list.
// executor_, clock_, store_ and backfill_tx_ must therefore stay declared above the members built
// from them, such as alerts_, started_ms_, gate_, symbols_ and tasks_. options.clock is
// dereferenced, so it must not be null.
Hub::Hub(Key /*key*/, Parts parts, asio::any_io_executor executor, Emitter emitter, const HubOptions& options)
    : executor_(std::move(executor)),
      clock_(*options.clock),
      limiter_(std::move(parts.limiter)),
      rest_(std::move(parts.rest)),
      adapters_(std::move(parts.adapters)),
      store_(std::move(parts.store)),
      history_(options.history),
      store_damaged_(options.store_damaged),
      alerts_(store_, clock_),
      emitter_(std::move(emitter)),
      started_ms_(clock_.now_ms()),
      trades_tx_(std::move(parts.trades_tx)),
      backfill_tx_(std::move(parts.backfill_tx)),
      gate_(std::make_shared<streams::CatchupGate>(backfill_tx_, executor_)),
      symbols_(store_),
      settings_(*store_, parts.settings),
      charts_(clock_),
      tradfi_(options.tradfi ? *options.tradfi : types::TradfiCache::instance()),
      tasks_(executor_),
      supervisors_gone_(std::make_shared<net::WatchSender<bool>>(false)) {}

Hub::~Hub() = default;

asio::awaitable<void> Hub::stop() {
  // Holds the hub alive across the waits below, even if the caller drops its handle meanwhile.
  auto keep = shared_from_this();
  // A market supervisor that is aborted aborts its groups, whose streams end with them.
  for (const auto& supervisor : supervisors_) {
    // All supervisors are told to end before the first is joined, so they wind down side by side
    // rather than one after another.
    supervisor.abort();
  }
  for (const auto& supervisor : supervisors_) {
    co_await supervisor.join();
  }
  supervisors_.clear();
  co_await tasks_.stop();
  co_await gate_->stop();
  // A joined supervisor may still have left a copy of the hub's handle somewhere, so this waits
  // for the flag that says the last copy is gone. The value is read before each wait, so a flag
  // set earlier is not missed; a changed() that answers false ends the wait as well.
  auto gone = supervisors_gone_->subscribe();
  while (!gone.get()) {
    if (!co_await gone.changed()) {
      break;
    }
  }
}

void Hub::emit(std::string event, boost::json::value payload) const {
  // Without an emitter the event is dropped silently.
  if (emitter_) {
    emitter_(std::move(event), std::move(payload));
  }
}

std::expected<void, std::string> Hub::set_view(const std::string& client, std::optional<types::ViewSub> view) {
  if (view) {
    // Checked before the table is touched, so a refused timeframe leaves the client's earlier view
    // in place. Clearing a view skips the check.
    if (auto checked = check_chart_timeframe(view->tf_min); !checked) {
      return checked;
    }
  }
  streams::set_view(*gate_, views_, client, std::move(view));
  return {};
}

boost::json::value Hub::health() const {
  boost::json::array throttled;
  for (const auto venue : types::all_venues) {
    throttled.push_back(boost::json::object{{"exchange", types::venue_name(venue)},
                                            {"throttled", limiter_->budget_out(venue)}});
  }
  boost::json::array lines;
  for (const auto& status : streams_.snapshot()) {
    lines.push_back(status.to_value());
  }
  // One reading of the losses fills both "writer_dropped" and "store", so the two cannot disagree
  // within a reply.
  const auto loss = store_->writer_loss();
  boost::json::object store{{"state", loss.losing() ? "losing trades" : "writing"},
                            {"reason", loss.reason},
                            {"trades_lost", loss.trades_lost}};
  store["since"] = loss.losing() ? boost::json::value(loss.since_ms) : boost::json::value(nullptr);
  return boost::json::object{{"streams", std::move(lines)},
                             {"throttled", std::move(throttled)},
                             {"writer_dropped", loss.trades_lost},
                             {"store", std::move(store)},
                             {"ts", clock_.now_ms()}};
}

void Hub::note_store_state() {
  const auto loss = store_->writer_loss();
  // The exchange stores the new losses and returns the old ones in one locked step, so a given
  // change is announced once: with 0 lost last told and 5 now, this call emits, and the next one,
  // still at 5, does not. The event goes out after the lock is released.
  const bool changed = told_loss_.with([&](store::WriterLoss& told) { return std::exchange(told, loss) != loss; });
  if (changed) {
    emit("health", health());
  }
  // Runs on every call, changed or not, as a window may become ready for refill without the losses
  // moving.
  for (const auto& window : store_->take_lost_windows()) {
    queue_lost_window(*this, window);
  }
}

// Reads the retention once, so every symbol and the store share the same cutoff. The flow is cut
// at the start of the cutoff's minute, the store's trades at the exact cutoff, and the statistics
// 35 days back (35 × 86,400,000 ms = 3,024,000,000).
void Hub::prune_now() {
  const auto retention_days = settings_.get().retention_days;
  const auto cut = retention_cutoff(clock_.now_ms(), retention_days);
  const auto minute = aggregate::minute_floor(cut);
  symbols_.for_each_state([&](const std::string& /*name*/, SymbolState& state) {
    // Held for one symbol at a time, so ingest of the others goes on during the prune.
    std::lock_guard symbol_lock(state.mutex);
    state.flow.prune(minute);
  });
  // The store's deletes run outside every hub lock; a failure leaves the rest for the next run.
  (void)store_->prune(cut, types::sat_sub(clock_.now_ms(), statistics_keep_ms),
                      types::sat_sub(clock_.now_ms(), statistics_keep_ms));
}

// This and the two functions below only pass the point on to market_stats_; they neither store it
// nor emit an event.
void Hub::note_oi(const std::string& symbol, types::VenueId venue, const types::OiPoint& point) {
  market_stats_.note_oi(symbol, venue, point);
}

void Hub::note_funding(const std::string& symbol, types::VenueId venue, const types::FundingPoint& point) {
  market_stats_.note_funding(symbol, venue, point);
}

void Hub::note_positioning(const std::string& symbol, const types::PositioningPoint& point) {
  market_stats_.note_positioning(symbol, point);
}

}  // namespace kestrune::hub
