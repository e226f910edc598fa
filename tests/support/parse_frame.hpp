// One frame read alone by a venue's frame parser, into lists of its own.
#pragma once

#include "adapters/ws/ws_session.hpp"

namespace kestrune::testing {

inline adapters::ParsedFrame parse_frame(adapters::FrameParser& parser, const net::WsFrame& frame, bool spot) {
  adapters::ParsedFrame parsed;
  parser(frame, spot, parsed);
  return parsed;
}

}  // namespace kestrune::testing
