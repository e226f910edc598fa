// The footprint signals of a watched symbol: those of the closed bars of a range, with a warm-up stretch before
// it, served through a cache keyed by the whole configuration; and those of the bar in progress, judged by a fed
// detector that is kept per configuration between calls.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aggregate/footprint_rows.hpp"
#include "aggregate/result_cache.hpp"
#include "aggregate/signal.hpp"
#include "aggregate/signal_config.hpp"
#include "aggregate/signal_detector.hpp"
#include "types/clock.hpp"
#include "types/joined_text.hpp"

namespace kestrune::aggregate {

inline constexpr std::string_view insufficient_history = "insufficient_history";
inline constexpr std::string_view history_population = "history_population";

// The answers' script types around their lists of signals.
namespace answer_script {
inline constexpr std::string_view range_head = "{ signals: ";
inline constexpr std::string_view range_tail =
    "[]; group: number; warm_from: number; notice: \"insufficient_history\" | \"history_population\" | null; }";
inline constexpr std::string_view live_head = "{ live: ";
inline constexpr std::string_view live_tail = "[]; closed_through: number; group: number; }";
}  // namespace answer_script

struct SignalRangeAnswer {
  std::vector<Signal> signals;
  std::int64_t group = 0;
  std::int64_t warm_from = 0;  // open time of the first full bar read, 0 when none
  std::optional<std::string_view> notice;

  std::string to_json() const;  // {"signals", "group", "warm_from", "notice"}
  static constexpr std::string_view script_type =
      types::joined_text<answer_script::range_head, Signal::script_type, answer_script::range_tail>;
};

struct SignalLiveAnswer {
  std::vector<Signal> live;
  std::int64_t closed_through = 0;
  std::int64_t group = 0;

  std::string to_json() const;  // {"live", "closed_through", "group"}
  static constexpr std::string_view script_type =
      types::joined_text<answer_script::live_head, Signal::script_type, answer_script::live_tail>;
};

// The memory an answer holds, for the cache's budget.
std::size_t cache_bytes(const SignalRangeAnswer& answer);
using SignalRangeCache = EpochCache<SignalRangeAnswer>;

// The cache lock and the symbol lock are never held together; a miss reads stats_window bars before from (not
// before the buffer start) and runs a fresh detector. An answer whose last bar ended less than late_trade_ms ago
// bypasses the cache: a live trade for that bar may still come without moving the epoch.
std::expected<SignalRangeAnswer, std::string> footprint_signals(const SymbolFlow& flow, const FootprintRequest& request,
                                                                const SignalConfig& config, SignalRangeCache& cache,
                                                                const std::atomic<std::uint64_t>& history_epoch,
                                                                const types::Clock& clock);

struct LiveDetectorKey {
  std::string symbol;
  std::int64_t tf = 0;
  std::int64_t group = 0;
  std::uint64_t fingerprint = 0;
  std::uint32_t mask = 0;
  auto operator<=>(const LiveDetectorKey&) const = default;
};

// Fed detectors by symbol, timeframe, row size, configuration and mask. Safe to share between threads.
class LiveDetectors {
 public:
  // A detector is reused while no bar has closed since it was fed and for 60 s after it was built.
  static constexpr std::int64_t fresh_ms = 60000;

  // Marks the entry used; true when it is still fresh for the bar that closed at last_closed.
  bool touch_fresh(const LiveDetectorKey& key, std::int64_t now_ms, std::int64_t last_closed);
  void insert(const LiveDetectorKey& key, SignalDetector detector, std::int64_t now_ms, std::int64_t last_closed);
  // The stored detector's signals for the live bar; empty without an entry or before its warm-up.
  std::vector<Signal> judge(const LiveDetectorKey& key, const FlowBar& bar) const;
  // Drops the detectors not used for idle_ms or longer.
  void remove_idle(std::int64_t now_ms, std::int64_t idle_ms);
  void remove_symbol(std::string_view symbol);
  std::size_t size() const;

 private:
  struct Entry {
    SignalDetector detector;
    std::int64_t created_ms = 0;
    std::int64_t last_used_ms = 0;
    std::int64_t last_closed = 0;
  };

  mutable std::mutex mutex_;
  std::map<LiveDetectorKey, Entry> entries_;
};

std::expected<SignalLiveAnswer, std::string> live_footprint_signals(const SymbolFlow& flow,
                                                                    const FootprintRequest& request,
                                                                    const SignalConfig& config,
                                                                    LiveDetectors& detectors,
                                                                    const types::Clock& clock);

}  // namespace kestrune::aggregate
