// The pack download: a start that refuses while one runs or while offline, and the background job it spawns,
// which loads the universes once, runs the majors half and then the small-caps half (three case workers each)
// and ends with running cleared and one last "bt-pack-progress", however it ends.
//
// Locks: the progress before the cancel slot; neither, nor the connection, is held across a download.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bt/pack_status.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

inline constexpr int pack_workers_per_half = 3;

struct PackStartArgs {
  std::uint64_t majors = 0;     // cases asked for
  std::uint64_t shitcoins = 0;
  double min_volume = 0;        // USD of quote volume over a small cap's day before its start
  std::vector<std::string> required;  // snapshot groups every small-cap case must have: "ls", "oi", "taker", "mcap"
};

// Installs a fresh cancel flag, resets the progress to the new targets, spawns run_pack_job on `executor` and
// answers the status. Fails with "A pack download is already running" (checked first) or "Offline mode is on:
// turn it off to download a pack", changing nothing.
std::expected<PackStatus, std::string> bt_pack_start(const boost::asio::any_io_executor& executor,
                                                     std::shared_ptr<AppState> state, PackStartArgs args);

// The job itself; `cancel` is the flag installed for it. It clears `running` and sends the last event on every
// way out, keeping a preparation error (a universe or the snapshot ranges) as last_error.
boost::asio::awaitable<void> run_pack_job(std::shared_ptr<AppState> state, std::shared_ptr<std::atomic<bool>> cancel,
                                          PackStartArgs args);

}  // namespace kestrune::bt
