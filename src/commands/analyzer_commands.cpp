/*
 * Connects the analyzer's one run and its stored results to the command table. Starting a run
 * reads the settings, points the event callback at the calling hub, then spawns the analyzer task
 * on that hub with services that read from it. Status and cancel go to the shared run state, while
 * the commands for stored runs work from the analyzer folder alone.
 */
#include "commands/analyzer_commands.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "analyzer/analyzer_run.hpp"
#include "analyzer/moves_export.hpp"
#include "analyzer/params.hpp"
#include "analyzer/run_store.hpp"
#include "analyzer/run_task.hpp"
#include "feeds/feed_hub.hpp"
#include "log/log.hpp"
#include "platform/folders.hpp"
#include "store/store.hpp"
#include "unlocks/unlock_commands.hpp"

namespace kestrune::commands {
namespace {

// Shared by the range read and the count below, so that both look at the same feed.
constexpr std::string_view onchain_kind = "onchain";

std::string no_stored_run(std::string_view id) { return fmt::format("no stored run '{}'", id); }

}  // namespace

// `run` is declared before mutex_ and hub_, so it is constructed first, while its callback already
// holds `this`. The callback must not be called until the constructor has finished, as it locks
// mutex_.
AnalyzerHome::AnalyzerHome(const std::filesystem::path& data_dir)
    : run([this](std::string event, boost::json::value payload) {
        // The pointer is copied under the lock and used after it is released, so emit never runs
        // with mutex_ held and may lead back to set_hub without deadlock. Until a hub is set the
        // pointer is null and the event is dropped.
        feeds::FeedHub* target = nullptr;
        {
          std::lock_guard lock(mutex_);
          target = hub_;
        }
        if (target) {
          target->emit(std::move(event), std::move(payload));
        }
      },
          types::system_clock()),
      folder_(data_dir / "analyzer") {}

void AnalyzerHome::set_hub(feeds::FeedHub& h) {
  std::lock_guard lock(mutex_);
  hub_ = &h;
}

// The store's reads answer nothing when the store fails, so a window is measured without its alerts.
analyzer::RunServices analyzer_run_services(feeds::FeedHub& h, const std::filesystem::path& folder) {
  // The closures hold the hub by reference, so the returned services are valid only while that hub
  // lives. The store reads catch their exceptions here, which turns a failed read into a logged
  // warning and keeps it from ending the run.
  return analyzer::RunServices{
      .limiter = h.limiter(),
      .unlocks = [&h] { return boost::json::value(unlocks::feeds_unlocks(h)); },
      .market_caps =
          [&h]() -> std::optional<std::string> {
        try {
          return h.market_store().kv_get("mcaps");
        } catch (const std::exception& error) {
          log::warn(analyzer::analyzer_target, "analyzer: market caps not read: {}", error.what());
          return std::nullopt;
        }
      },
      .onchain = {.range =
                      [&h](const std::string& symbol, std::int64_t from_ms, std::int64_t to_ms) {
                        try {
                          return h.market_store().feed_range(std::string(onchain_kind), symbol, from_ms, to_ms);
                        } catch (const std::exception& error) {
                          log::warn(analyzer::analyzer_target, "analyzer: onchain alerts not read: {}", error.what());
                          return std::vector<std::string>{};
                        }
                      },
                  .count =
                      [&h](std::int64_t from_ms, std::int64_t to_ms) -> std::int64_t {
                        try {
                          return h.market_store().count_feed(std::string(onchain_kind), from_ms, to_ms);
                        } catch (const std::exception& error) {
                          log::warn(analyzer::analyzer_target, "analyzer: onchain alerts not counted: {}",
                                    error.what());
                          // A failed count looks the same to the run as a window without alerts;
                          // only the warning tells them apart.
                          return 0;
                        }
                      }},
      .folder = folder,
  };
}

std::expected<boost::json::object, std::string> analyzer_start(AnalyzerHome& home, std::shared_ptr<feeds::FeedHub> h,
                                                                std::optional<boost::json::value> params) {
  // Absent params are passed as a null pointer. Settings that do not read are refused here, before
  // the hub is switched or the run state touched.
  auto settings = analyzer::read_start_settings(params ? &*params : nullptr);
  if (!settings) {
    return std::unexpected(std::move(settings.error()));
  }
  feeds::FeedHub& target = *h;
  // Set before start, so that events sent from the start onwards already go to this hub.
  home.set_hub(target);
  auto answer = home.run.start(*settings, [&](analyzer::RunTicket ticket) {
    // The ticket moves into the task, but home.run is passed by reference, so `home` has to
    // outlive the spawned task.
    target.spawn(analyzer::analyzer_task(std::move(ticket), home.run, analyzer_run_services(target, home.folder())));
  });
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  return answer->to_json();
}

boost::json::value analyzer_status(AnalyzerHome& home) { return home.run.status(); }

boost::json::value analyzer_cancel(AnalyzerHome& home) { return home.run.cancel(); }

boost::json::array analyzer_runs(AnalyzerHome& home) {
  auto runs = analyzer::analyzer_runs(home.folder());
  // The move iterators take the values out of the local vector instead of copying each stored
  // run's JSON.
  return boost::json::array(std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end()));
}

std::expected<boost::json::value, std::string> analyzer_run(AnalyzerHome& home, std::string id) {
  auto run = analyzer::load_analyzer_run(home.folder(), id);
  if (!run) {
    return std::unexpected(no_stored_run(id));
  }
  return std::move(*run);
}

std::expected<std::string, std::string> analyzer_export(AnalyzerHome& home, std::string id, std::string format) {
  auto run = analyzer_run(home, id);
  if (!run) {
    return std::unexpected(std::move(run.error()));
  }
  return analyzer::export_run(*run, format);
}

std::expected<std::string, std::string> analyzer_save(AnalyzerHome& home, std::string id, std::string format) {
  // "latest" is resolved once, so a run that lands meanwhile cannot lend its name to the one exported.
  const auto resolved = analyzer::resolve_run_id(home.folder(), id);
  // An id that does not resolve and a run that does not load give the same reply, which names the
  // id as typed. Past this check *resolved is sure to hold a value, because `run` is only filled
  // when it does.
  const auto run = resolved ? analyzer::load_analyzer_run(home.folder(), *resolved) : std::nullopt;
  if (!run) {
    return std::unexpected(no_stored_run(id));
  }
  auto desktop = platform::desktop_dir();
  if (!desktop) {
    return std::unexpected(std::move(desktop.error()));
  }
  // Named by the resolved id, so saving "latest" gives a file that carries the actual run's id.
  const auto file = *desktop / fmt::format("kestrune-moves-{}.{}", *resolved, analyzer::export_extension(format));
  if (auto written = platform::write_file(file, analyzer::export_run(*run, format)); !written) {
    return std::unexpected(fmt::format("cannot write {}: {}", file.string(), written.error()));
  }
  return file.string();
}

}  // namespace kestrune::commands
