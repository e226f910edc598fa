/*
 * Chooses the control windows of a run and groups all windows into one job per coin. The moves are
 * sorted first, because the order in which coins first appear feeds the random draw; the chosen
 * windows and the moves then go into the jobs together. The random choices derive from the run id,
 * so the same input gives the same plan.
 */
#include "analyzer/run_plan.hpp"

#include <algorithm>
#include <tuple>

#include "analyzer/control_windows.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {

void sort_scan_moves(std::vector<ScanMove>& moves) {
  std::ranges::stable_sort(moves, [](const ScanMove& a, const ScanMove& b) {
    return std::tie(a.move.start, a.symbol) < std::tie(b.move.start, b.symbol);
  });
}

std::vector<ControlWindow> pick_control_windows(std::span<const ScanMove> moves, const SymbolMoves& symbol_moves,
                                                std::string_view run_id, RunPeriod period, std::int64_t window_ms) {
  // These views point into the symbols of moves, which must stay unchanged until the function
  // returns.
  std::vector<std::string_view> coins;
  for (const auto& move : moves) {
    if (std::ranges::find(coins, move.symbol) == coins.end()) {
      coins.push_back(move.symbol);
    }
  }
  if (coins.empty()) {
    return {};
  }
  const std::size_t quota = std::min(moves.size(), max_control_windows);
  // Rounded up so that the coins together can fill the quota: 7 moves over 3 coins give a quota of
  // 7 and 3 draws per coin, up to 9 candidates of which 7 are kept.
  const std::size_t per_coin = std::max<std::size_t>(1, (quota + coins.size() - 1) / coins.size());
  const std::uint64_t seed = run_seed(run_id);
  struct Candidate {
    std::uint64_t key;
    ControlWindow window;
  };
  std::vector<Candidate> pool;
  for (std::size_t position = 0; position < coins.size(); ++position) {
    const auto found = symbol_moves.find(coins[position]);
    const auto exclusions =
        found == symbol_moves.end() ? std::vector<ExclusionWindow>{} : move_exclusion_windows(found->second);
    // The seed depends on the coin's position, so reordering the moves changes the times drawn.
    for (const std::int64_t t : sample_control_times(coin_seed(seed, position), per_coin,
                                                     period.start + types::hour_ms, period.end, window_ms, exclusions)) {
      pool.push_back({pool_key(seed, coins[position], t), ControlWindow{std::string(coins[position]), t}});
    }
  }
  // Ordering by key before the cut spreads it over the coins; cutting in pool order would drop the
  // last coins first.
  std::ranges::stable_sort(pool, {}, &Candidate::key);
  std::vector<ControlWindow> kept;
  for (std::size_t index = 0; index < pool.size() && index < quota; ++index) {
    kept.push_back(std::move(pool[index].window));
  }
  return kept;
}

std::vector<SymbolJob> build_symbol_jobs(std::span<const ScanMove> moves, std::span<const ControlWindow> controls,
                                         std::span<const UniverseEntry> universe) {
  std::map<std::string, SymbolJob, std::less<>> by_symbol;
  for (const auto& move : moves) {
    // The first move of a coin sets the job's tick size; later ones only add items.
    auto& job = by_symbol.try_emplace(move.symbol, SymbolJob{move.symbol, move.tick_size, {}}).first->second;
    job.items.push_back(WindowItem{move.move.start, move.move});
  }
  for (const auto& control : controls) {
    auto found = by_symbol.find(control.symbol);
    if (found == by_symbol.end()) {
      // The universe is needed only for a coin without a move in this list, as a job made from a
      // move already has its tick size.
      const auto entry = std::ranges::find(universe, control.symbol, &UniverseEntry::symbol);
      if (entry == universe.end()) {
        continue;
      }
      found = by_symbol.emplace(control.symbol, SymbolJob{entry->symbol, entry->tick_size, {}}).first;
    }
    // The empty move is what marks the item as a control window.
    found->second.items.push_back(WindowItem{control.t, std::nullopt});
  }
  std::vector<SymbolJob> jobs;
  jobs.reserve(by_symbol.size());
  for (auto& [symbol, job] : by_symbol) {
    jobs.push_back(std::move(job));
  }
  // Each symbol has one job, so the symbol settles every tie in item count.
  std::ranges::stable_sort(jobs, [](const SymbolJob& a, const SymbolJob& b) {
    return a.items.size() != b.items.size() ? a.items.size() < b.items.size() : a.symbol < b.symbol;
  });
  return jobs;
}

void sort_move_documents(std::vector<MoveDocument>& documents) {
  // The same order as sort_scan_moves, so stored documents follow the order of the scan's moves.
  std::ranges::stable_sort(documents, [](const MoveDocument& a, const MoveDocument& b) {
    return a.start != b.start ? a.start < b.start : a.symbol < b.symbol;
  });
}

}  // namespace kestrune::analyzer
