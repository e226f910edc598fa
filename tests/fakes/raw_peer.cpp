/*
 * Plays peers that put chosen bytes on a loopback connection: an echo, an endless stream, or a
 * list of pieces sent after a WebSocket upgrade or an HTTP request. Each factory wraps its bytes
 * in a shared_ptr and gives the acceptor a function that starts one session per connection. Every
 * session holds its own reference, so the bytes outlive the writes that use them. The frame
 * builders at the end produce WebSocket frames that can serve as such bytes.
 */
#include "fakes/raw_peer.hpp"

#include <array>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>

#include "fakes/byte_pump.hpp"
#include "net/ascii.hpp"
#include "net/use_tuple.hpp"

namespace kestrune::fakes {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using net::use_tuple;

// Benchmarks with repetitions run for minutes; the peer still ends by itself.
constexpr std::chrono::seconds peer_lifetime = std::chrono::minutes(20);
// In lower case because it is looked up in a lower-cased copy of the request head.
constexpr std::string_view ws_key_header = "sec-websocket-key:";
// Fixed by RFC 6455: the client computes the accept value with the same GUID and refuses the
// upgrade when the two differ.
constexpr std::string_view ws_accept_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The accept value is the Base64 form of the SHA-1 digest over the key followed by the GUID.
std::string ws_accept_value(std::string_view key) {
  const std::string keyed = std::string(key) + std::string(ws_accept_guid);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  EVP_Digest(keyed.data(), keyed.size(), digest.data(), &digest_size, EVP_sha1(), nullptr);
  // Room for the Base64 text plus the terminating NUL that EVP_EncodeBlock writes. A SHA-1 digest
  // of 20 bytes gives 4 * (22 / 3) + 1 = 29, and the resize to the 28 characters written drops the
  // NUL.
  std::string encoded(4 * ((digest_size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest.data(),
                                      static_cast<int>(digest_size));
  encoded.resize(static_cast<std::size_t>(written));
  return encoded;
}

// Reads the upgrade request and answers 101 with the key's accept value, with `then` in the same write;
// false if the client went away or sent no key.
asio::awaitable<bool> answer_upgrade(tcp::socket& socket, std::string_view then = {}) {
  std::string request;
  auto [read_ec, head_bytes] = co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                                               use_tuple);
  if (read_ec) {
    co_return false;
  }
  // The read may bring in bytes beyond the blank line, so only the head is searched. Header names
  // match in any case, but the key is cut from the original request below, since Base64 is
  // case-sensitive; the offsets fit both strings.
  const std::string lowered = net::lower_ascii(request.substr(0, head_bytes));
  const auto at = lowered.find(ws_key_header);
  if (at == std::string::npos) {
    co_return false;
  }
  const auto start = request.find_first_not_of(' ', at + ws_key_header.size());
  const auto key = std::string_view(request).substr(start, request.find("\r\n", start) - start);
  // With `then` in the same write, the first frame bytes can reach the client together with the
  // end of the handshake, which it must not lose.
  const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " + ws_accept_value(key) + "\r\n\r\n" + std::string(then);
  auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(answer), use_tuple);
  co_return !write_ec;
}

// The same socket is both source and destination of the pump.
asio::awaitable<void> echo_session(tcp::socket socket) {
  co_await pump_bytes(socket, socket);
}

// What the client sends after the upgrade is never read: it leaves by dropping the connection.
asio::awaitable<void> stream_session(tcp::socket socket, std::shared_ptr<const std::string> bytes, bool ws_upgrade) {
  if (ws_upgrade && !co_await answer_upgrade(socket)) {
    co_return;
  }
  for (;;) {
    // The next round starts only when the whole buffer has been taken, so a slow client holds the
    // stream back instead of making data pile up here.
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(*bytes), use_tuple);
    if (ec) {
      co_return;
    }
  }
}

// Each piece from `first` on with a write of its own; false once the client has gone.
asio::awaitable<bool> write_pieces(tcp::socket& socket, const std::vector<std::string>& pieces, std::size_t first) {
  for (std::size_t index = first; index < pieces.size(); ++index) {
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(pieces[index]), use_tuple);
    if (ec) {
      co_return false;
    }
  }
  co_return true;
}

// Reading on keeps the socket open until the client leaves. Closing it with unread input could
// make TCP reset the connection and cost the client bytes it has not read yet.
asio::awaitable<void> read_until_gone(tcp::socket& socket) {
  std::array<char, 512> ignored{};
  for (;;) {
    auto [ec, got] = co_await socket.async_read_some(asio::buffer(ignored), use_tuple);
    if (ec) {
      co_return;
    }
  }
}

asio::awaitable<void> pieces_session(tcp::socket socket, std::shared_ptr<const std::vector<std::string>> pieces) {
  socket.set_option(tcp::no_delay(true));  // each piece leaves at once, not gathered with the next
  // The first piece leaves with the 101 answer, so the loop below starts at index 1: three pieces
  // make three writes. An empty list ends the connection without an answer.
  if (pieces->empty() || !co_await answer_upgrade(socket, pieces->front())) {
    co_return;
  }
  const bool written = co_await write_pieces(socket, *pieces, 1);
  if (!written) {
    co_return;
  }
  // As a server does after its close frame: the client's closing handshake waits for this end of the stream.
  boost::system::error_code ignored_ec;
  // The error is ignored because the client may already be gone, in which case the read below ends
  // at once.
  socket.shutdown(tcp::socket::shutdown_send, ignored_ec);
  co_await read_until_gone(socket);
}

// Answers whatever was asked with the same pieces, the status line included. The sending side is
// not shut down afterwards, so the pieces must mark the end of the response themselves, by a
// content-length for instance.
asio::awaitable<void> http_pieces_session(tcp::socket socket, std::shared_ptr<const std::vector<std::string>> pieces) {
  socket.set_option(tcp::no_delay(true));
  std::string request;
  auto [read_ec, head_bytes] = co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                                               use_tuple);
  if (read_ec) {
    co_return;
  }
  // Awaited into a name: g++ 12 miscompiles a co_await inside a condition.
  const bool written = co_await write_pieces(socket, *pieces, 0);
  if (written) {
    co_await read_until_gone(socket);
  }
}

}  // namespace

RawPeer::RawPeer(LoopbackAcceptor::Session session)
    : acceptor_(std::make_unique<LoopbackAcceptor>(std::move(session), peer_lifetime)) {}

RawPeer RawPeer::echo() {
  return RawPeer(&echo_session);
}

RawPeer RawPeer::stream(std::string bytes, bool ws_upgrade) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  // The lambda is a plain function that passes copies on to the coroutine. Were it a coroutine
  // itself, its captures would be reached through the lambda object and not kept in the
  // coroutine's own frame.
  return RawPeer([shared, ws_upgrade](tcp::socket socket) { return stream_session(std::move(socket), shared, ws_upgrade); });
}

RawPeer RawPeer::ws_pieces(std::vector<std::string> pieces) {
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(pieces));
  return RawPeer([shared](tcp::socket socket) { return pieces_session(std::move(socket), shared); });
}

RawPeer RawPeer::http_pieces(std::vector<std::string> pieces) {
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(pieces));
  return RawPeer([shared](tcp::socket socket) { return http_pieces_session(std::move(socket), shared); });
}

std::string ws_server_text_frame(std::string_view payload) {
  constexpr std::uint8_t text_opcode = 1;
  return ws_server_frame(text_opcode, /*fin=*/true, payload);
}

// The payload follows the header unmasked, as RFC 6455 demands of a server. The opcode must fit in
// the low four bits; with fin = false the frame is a fragment that a later one has to finish.
std::string ws_server_frame(std::uint8_t opcode, bool fin, std::string_view payload) {
  // A final text frame starts with 0x80 | 1 = 0x81.
  std::string frame(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t size = payload.size();
  // Sizes up to 125 fit in the second byte; 126 and 127 there announce a length of two or eight
  // bytes, highest byte first. A payload of 300 bytes gives 126, 0x01, 0x2c.
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xffff) {
    frame += static_cast<char>(126);
    for (int shift = 8; shift >= 0; shift -= 8) {
      frame += static_cast<char>((size >> shift) & 0xff);
    }
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame += static_cast<char>((size >> shift) & 0xff);
    }
  }
  frame += payload;
  return frame;
}

}  // namespace kestrune::fakes
