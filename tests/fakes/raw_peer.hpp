// Raw TCP peers on 127.0.0.1. An echo and a byte stream with nothing above TCP give benchmarks the loopback
// limit a client's figures are read against; the stream after a WebSocket upgrade is a sender with no
// framing work of its own, so the client's receive path is what gets measured. Scripted pieces let a test
// cut WebSocket frames wherever it likes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/loopback_acceptor.hpp"

namespace kestrune::fakes {

class RawPeer {
public:
  // Writes back every byte it reads, on each connection.
  static RawPeer echo();
  // Writes `bytes` over and over until the client leaves. With `ws_upgrade` it first answers a WebSocket
  // upgrade request, so `bytes` should hold whole server frames.
  static RawPeer stream(std::string bytes, bool ws_upgrade);
  // Answers a WebSocket upgrade, then writes each piece with a write of its own (the first in the same write
  // as the answer), then ends its side of the stream and stays until the client leaves.
  static RawPeer ws_pieces(std::vector<std::string> pieces);
  // Reads an HTTP request's head, then writes each piece with a write of its own and stays, silent, until the
  // client leaves: an answer cut wherever the test likes (chunks one by one, a body that stalls midway).
  static RawPeer http_pieces(std::vector<std::string> pieces);

  std::uint16_t port() const { return acceptor_->port(); }

private:
  explicit RawPeer(LoopbackAcceptor::Session session);
  std::unique_ptr<LoopbackAcceptor> acceptor_;
};

// One unmasked server frame, as a peer writes it on the wire; `opcode` and `fin` make the first byte.
std::string ws_server_frame(std::uint8_t opcode, bool fin, std::string_view payload);
// A whole text message in one frame.
std::string ws_server_text_frame(std::string_view payload);

}  // namespace kestrune::fakes
