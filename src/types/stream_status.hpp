// One line of the health report: the state of one symbol's stream on one source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "types/venue.hpp"

namespace kestrune::types {

enum class StreamState : std::uint8_t { connecting, live, reconnecting, backfilling, stale, unsupported };

// "connecting", "live", "reconnecting", "backfilling", "stale", "unsupported".
std::string_view as_text(StreamState state);

struct StreamStatus {
  SourceId src = 0;  // written as its number
  std::string symbol;
  StreamState state = StreamState::connecting;
  std::int64_t last_trade_ms = 0;
  std::uint64_t trades = 0;
  std::uint32_t reconnects = 0;
  std::uint64_t backfilled = 0;  // trades added by backfill
  std::string note;              // the last failure; cleared on connecting

  boost::json::value to_value() const;
};

}  // namespace kestrune::types
