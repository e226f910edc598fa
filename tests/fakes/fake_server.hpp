// The fake peer of every network test: a real HTTP(S) + WebSocket server on 127.0.0.1 with scripted routes,
// request capture and connection counting. TLS uses a CA made at test time for the real host names, so
// clients keep their production URLs through the connect-to override. It runs on a thread of its own and
// stops by itself after its lifetime.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_server.hpp"
#include "net/inflate.hpp"
#include "net/net_overrides.hpp"
#include "net/ws_connection.hpp"

namespace kestrune::fakes {

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the answer; a long delay is a stalled server
  bool gzip = false;                   // send the body gzip-encoded with content-encoding: gzip
  // No answer: the connection closes once the request is read (and counted), a peer that vanished. curl sends
  // a request again on a fresh connection when a kept-alive one closes before any answer byte, so a drop is
  // seen once only where the connection it ends is new.
  bool drop = false;
};

using FakeResponder = std::function<FakeReply(const net::ServerRequest&)>;

// The decoded value of a query parameter of the request's target, if given.
std::optional<std::string> query_value(const net::ServerRequest& request, std::string_view name);
// That value read whole as a decimal integer; none when absent or not one.
std::optional<std::int64_t> query_number(const net::ServerRequest& request, std::string_view name);

// One step of a scripted WebSocket peer, run in order after the upgrade. After the last step the peer stays
// connected (and keeps reading, unless told not to) until the client leaves or a drop step ends it.
struct WsStep {
  enum class Kind { send, flood, pause, await_frame, close, drop };
  Kind kind = Kind::send;
  net::WsFrame frame;                  // send, flood, await_frame
  std::size_t count = 1;               // flood: how many copies, pushed as fast as the outbox takes them
  std::chrono::milliseconds pause{0};  // pause: silence for this long
};

WsStep ws_send(net::WsFrame frame);
WsStep ws_flood(net::WsFrame frame, std::size_t count);
WsStep ws_pause(std::chrono::milliseconds pause);
// Waits until the client has sent `frame`, so that what the script does next cannot overtake it (a close,
// whose handshake swallows the client's control frames, say).
WsStep ws_await(net::WsFrame frame);
WsStep ws_close(std::uint16_t code, std::string reason);
// Ends the connection at once, without a close frame: a peer that vanishes.
WsStep ws_drop();
// A binary frame holding text gzip-compressed, as venues send them.
net::WsFrame gzip_frame(std::string_view text);
std::string gzip(std::string_view data);
std::string compress(std::string_view data, net::Compression compression);

struct WsScript {
  std::vector<WsStep> steps;
  bool echo = false;  // answer every text and binary frame with the same frame
  bool read = true;   // false: never read from the client (a stuck reader)
  std::chrono::milliseconds read_pause{0};  // silence before taking each client frame (a slow reader)
};

struct FakeServerOptions {
  bool tls = true;
  std::vector<std::string> hosts;  // names in the certificate, besides localhost and 127.0.0.1
  std::chrono::seconds lifetime{240};  // a net for a hung test, inside ctest's time-out
  int threads = 2;
  net::WsLimits ws;
};

class FakeServer {
public:
  explicit FakeServer(FakeServerOptions options = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const;
  const std::string& ca_pem() const;
  // "https://127.0.0.1:port" or "http://…"; "wss://…" or "ws://…".
  std::string http_base() const;
  std::string ws_base() const;
  // Overrides that send "host:port" of each entry here and trust this server's CA.
  net::NetOverrides overrides_for(const std::vector<std::string>& host_ports) const;

  void on(std::string path, FakeReply reply);
  void on(std::string path, FakeResponder responder);
  // Answers every path that has no route of its own.
  void on_any(FakeResponder responder);
  void on_ws(std::string path, WsScript script);

  std::vector<net::ServerRequest> requests() const;
  std::size_t request_count(std::string_view path) const;
  std::uint64_t connections() const;
  std::vector<net::WsFrame> ws_received() const;  // every frame clients sent, pongs included
  std::uint64_t ws_sent() const;                    // frames the scripts' send and close steps have written
  std::uint64_t ws_slow_closes() const;             // floods cut short by a full outbox
  // Blocks until condition holds, re-checking whenever the fake records something; false after limit.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

// Accepts TCP connections and never speaks: a server that hangs before any handshake.
class SilentListener {
public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const;
  // Connections taken so far.
  int accepted() const;

  struct State;

private:
  std::unique_ptr<State> state_;
};

}  // namespace kestrune::fakes
