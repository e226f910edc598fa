/*
 * Starts simdjson on a frame, in place when enough readable bytes follow it, otherwise from a
 * padded copy that must stay untouched while the document is read.
 */
#include "adapters/ws/ondemand_frame.hpp"

#include <cstring>

namespace kestrune::adapters {

bool OndemandFrame::start(std::string_view frame, std::size_t room, simdjson::ondemand::document& document) {
  if (room >= simdjson::SIMDJSON_PADDING) {
    return parser_.iterate(frame.data(), frame.size(), frame.size() + room).get(document) == simdjson::SUCCESS;
  }
  padded_.resize(frame.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(padded_.data(), frame.data(), frame.size());
  return parser_.iterate(padded_.data(), frame.size(), padded_.size()).get(document) == simdjson::SUCCESS;
}

}  // namespace kestrune::adapters
