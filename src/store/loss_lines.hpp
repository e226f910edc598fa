// The log's account of the batches the trade writer lost: at most one line a minute, with what was lost since
// the last, and the rest when the writer closes. A full disk loses batches several times a second, and the
// day's log on that disk has little room to tell them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/steady_clock.hpp"

namespace kestrune::store {

inline constexpr std::int64_t loss_line_interval_ms = 60000;

// Used by the writer's thread only.
class LossLines {
public:
  explicit LossLines(const types::SteadyClock& clock) : clock_(clock) {}
  // Tells the rest before the writer goes.
  ~LossLines();
  LossLines(const LossLines&) = delete;
  LossLines& operator=(const LossLines&) = delete;

  void lost(std::size_t trades, std::string_view failure);
  void written();

private:
  void tell();

  const types::SteadyClock& clock_;
  std::size_t trades_ = 0;   // lost since the last line
  std::size_t batches_ = 0;
  std::string failure_;      // the latest failure's text
  std::int64_t next_line_ms_ = 0;
};

}  // namespace kestrune::store
