// The pack download's case workers: three per half (majors, then small caps) pick a random case, check it,
// download what its replay reads and add it to the pool, over and over, until the half has its target, the job
// is cancelled, 25 attempts have failed, or so many picks were turned away that no case seems left to find.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bt/commands/start_picks.hpp"
#include "bt/state/app_state.hpp"
#include "bt/universe/universe_records.hpp"

namespace kestrune::bt {

inline constexpr std::uint64_t pack_failed_attempts_limit = 25;
// Near duplicates, picks without a recorded snapshot and illiquid small caps cost no download attempt, so
// without a bound a pool whose every pick is turned away would keep its workers picking until a cancel.
inline constexpr std::uint64_t pack_rejections_per_case = 50;
inline constexpr std::uint64_t pack_rejections_least = 500;
inline constexpr std::string_view pack_all_rejected = "no suitable case found (all picks rejected)";

// What the job loads once and every worker reads.
struct PackLists {
  std::vector<Perp> major_perps;  // the majors' perpetuals, in the majors' order
  std::vector<Coin> coins;        // the small caps; empty when the job asks for none
  SnapshotRanges ranges;          // recorded stretches holding every required group; empty when none is required
};

// One job's fixed inputs, shared by all its workers.
struct PackJob {
  std::shared_ptr<AppState> state;
  std::shared_ptr<std::atomic<bool>> cancel;  // the flag this job was started with
  std::shared_ptr<const PackLists> lists;
  std::vector<std::string> required;
  std::int64_t now_ms = 0;  // read once when the job starts
  std::int64_t horizon_ms = 0;
  double min_volume = 0;
  bool has_mcap = false;
};

// One half's counters, shared by its three workers; the next half gets new ones.
struct PackHalf {
  PackHalf(std::string half_mode, std::uint64_t half_target) : mode(std::move(half_mode)), target(half_target) {}

  std::uint64_t rejection_limit() const {
    return std::max(pack_rejections_per_case * target, pack_rejections_least);
  }

  const std::string mode;  // "majors" or "shitcoins"
  const std::uint64_t target;
  std::atomic<std::uint64_t> added{0};
  std::atomic<std::uint64_t> claimed_slots{0};  // added plus in progress
  std::atomic<std::uint64_t> failed_attempts{0};
  std::atomic<std::uint64_t> rejected_picks{0};
};

// What a failed case leaves in last_error: the error's last ":"-segment, trimmed, after the fixed head.
std::string case_failure_text(std::string_view error);

// Runs until the half is done with it; the state's connection is locked per query, the progress lock for one
// update and its event, neither across a download. Its value only says that it ran to its end.
boost::asio::awaitable<bool> pack_case_worker(std::shared_ptr<const PackJob> job, std::shared_ptr<PackHalf> half);

}  // namespace kestrune::bt
