#include "types/stream_status.hpp"

#include <array>

namespace kestrune::types {
namespace {

constexpr std::array<std::string_view, 6> state_texts{"connecting",  "live",  "reconnecting",
                                                      "backfilling", "stale", "unsupported"};

}  // namespace

std::string_view as_text(StreamState state) {
  const auto index = static_cast<std::size_t>(state);
  return index < state_texts.size() ? state_texts[index] : state_texts[0];
}

boost::json::value StreamStatus::to_value() const {
  return boost::json::object{
      {"src", src},
      {"symbol", symbol},
      {"state", as_text(state)},
      {"last_trade_ms", last_trade_ms},
      {"trades", trades},
      {"reconnects", reconnects},
      {"backfilled", backfilled},
      {"note", note},
  };
}

}  // namespace kestrune::types
