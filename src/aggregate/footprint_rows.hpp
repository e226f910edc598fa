// The footprint chart's answer for one watched symbol: closed bars served from their kept text while the symbol's
// history epoch stands still, the others and the bar in progress written afresh on every call; the reply is made of
// stretches of the kept texts and of the call's own text, so the kept bars are never copied into it.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "aggregate/bar_text_cache.hpp"
#include "aggregate/flow_state.hpp"
#include "aggregate/history_epoch.hpp"
#include "types/clock.hpp"
#include "types/footprint.hpp"
#include "types/joined_text.hpp"
#include "types/shared_text.hpp"

namespace kestrune::aggregate {

using ResultCache = BarTextCache;

// A watched symbol's aggregate with the mutex that guards it.
struct SymbolFlow {
  std::string_view symbol;
  const FlowState& state;
  std::mutex& mutex;
};

struct FootprintRequest {
  std::int64_t tf_min = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t group = 0;
  std::uint32_t mask = 0;
};

// A request's bar length and where its closed bars end: at its end or at the open of the live bar, as of now.
struct RequestSpan {
  std::int64_t tf_ms = 0;
  std::int64_t now = 0;
  std::int64_t live_open = 0;
  std::int64_t closed_end = 0;
};
std::expected<RequestSpan, std::string> request_span(const FootprintRequest& request, const types::Clock& clock);

// The answer's script type around its list of bars.
namespace answer_script {
inline constexpr std::string_view footprint_head = "{ bars: ";
inline constexpr std::string_view footprint_tail = "[]; buffer_start: number; tick: number; }";
}  // namespace answer_script

// {"bars", "buffer_start", "tick"}: the closed bars, then the live ones, already written as the reply's JSON text,
// every object's keys in ascending byte order.
struct FootprintAnswer {
  types::SharedText text;

  void append_json(std::string& out) const { text.append_to(out); }
  // The bars are written as FootprintBar writes its own.
  static constexpr std::string_view script_type = types::joined_text<answer_script::footprint_head,
                                                                     types::FootprintBar::script_type,
                                                                     answer_script::footprint_tail>;
  // The reply is these very slices.
  types::SharedText take_text() && { return std::move(text); }
};

// Takes the symbol's lock once and never together with the cache's. A series kept at the symbol's epoch serves the
// bars it covers without a walk of their minutes. The symbol's epoch moves on whenever a trade may change its bars
// that have closed.
std::expected<FootprintAnswer, std::string> footprint_rows(const SymbolFlow& flow, const SymbolEpoch& symbol_epoch,
                                                           const FootprintRequest& request, ResultCache& cache,
                                                           const types::Clock& clock);

}  // namespace kestrune::aggregate
