// One line of the health report: the state of one symbol's stream on one source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "types/venue.hpp"

namespace kestrune::types {

enum class StreamState : std::uint8_t { connecting, live, reconnecting, backfilling, stale, unsupported };

// "connecting", "live", "reconnecting", "backfilling", "stale", "unsupported".
std::string_view as_text(StreamState state);

// How busy a stream normally is: the per-trade gaps of its last batches (the time since the batch before,
// over the batch's trades), whose median tells a feed that went quiet from one that always was.
class TradeGaps {
public:
  void note(std::int64_t gap_ms);
  // None until a gap is noted.
  std::optional<std::int64_t> median_ms() const;

private:
  std::array<std::int64_t, 16> gaps_{};
  std::uint8_t count_ = 0;
  std::uint8_t next_ = 0;
};

struct StreamStatus {
  SourceId src = 0;  // written as its number
  std::string symbol;
  StreamState state = StreamState::connecting;
  std::int64_t last_trade_ms = 0;
  std::uint64_t trades = 0;
  std::uint32_t reconnects = 0;
  std::uint64_t backfilled = 0;  // trades added by backfill
  std::string note;              // the last failure; cleared on connecting
  TradeGaps gaps;

  boost::json::value to_value() const;
};

}  // namespace kestrune::types
