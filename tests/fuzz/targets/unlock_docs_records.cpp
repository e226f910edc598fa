// The unlock-document finder's stored state under "unlocks_docs", a result file's schedule and a review file's
// verdict, all read by the typed cursor. A state or schedule that reads must read back the same from what it
// writes, when its floats are finite (a non-finite float is written as null, which a plain float refuses).
#include <cmath>

#include "fuzz/finite_unlocks.hpp"
#include "fuzz/fuzz_input.hpp"
#include "unlock_docs/doc_records.hpp"

namespace {

using namespace kestrune::unlock_docs;

bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

bool finite(const Schedule& schedule) {
  if (!finite(schedule.total_supply)) {
    return false;
  }
  for (const auto& group : schedule.groups) {
    if (!finite(group.share_pct) || !finite(group.tokens) || !std::isfinite(group.at_tge_pct) ||
        !std::isfinite(group.cliff_months) || !std::isfinite(group.cliff_release_pct) ||
        !std::isfinite(group.vest_months)) {
      return false;
    }
  }
  return true;
}

bool finite(const DocsState& state) {
  for (const auto& [key, coin] : state.coins) {
    if (!std::isfinite(coin.price) || !std::isfinite(coin.circ) || !std::isfinite(coin.total) ||
        (coin.schedule && !finite(*coin.schedule)) || !kestrune::fuzz::finite(coin.unlocks)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto state = read_docs_state_text(text); state && finite(*state)) {
    if (read_docs_state_text(write_docs_state(*state)) != state) {
      __builtin_trap();
    }
  }
  if (const auto schedule = read_schedule_text(text); schedule && finite(*schedule)) {
    std::string written;
    append_schedule(written, *schedule);
    if (read_schedule_text(written) != schedule) {
      __builtin_trap();
    }
    (void)schedule_value(*schedule);
  }
  (void)read_verdict_text(text);
  return 0;
}
