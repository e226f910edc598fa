// One venue stream session run on the test's thread against the fake WebSocket peer, on virtual time: the
// runtime's clock moves only when the test moves it (subscribe pauses, pings, idle limits), while the
// network runs for real.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "adapters/stream_sink.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "net/ws_connection.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::testing {

// Room of a test's ingest channel: more than any test's session sends.
inline constexpr std::size_t test_ingest_room = 16384;

// Where a session told its sink it was connected, among what it handed on.
struct Connected {
  bool operator==(const Connected&) const = default;
};

// What a session handed on, a batch's trades one by one.
using SessionItem = std::variant<Connected, types::Trade>;

class VirtualStream {
public:
  // Called once, on the session's task, with the sink over the session's ingest channel.
  using Open = std::function<boost::asio::awaitable<adapters::StreamResult>(adapters::StreamSink)>;

  explicit VirtualStream(Open open);
  // Aborts the session if it still runs and lets it end.
  ~VirtualStream();
  VirtualStream(const VirtualStream&) = delete;
  VirtualStream& operator=(const VirtualStream&) = delete;

  // Runs what is ready until done() holds, at most `limit` of real time; the clock stays where it is.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  void advance(net::Duration by) { runtime_.clock().advance(by); }
  // Tasks parked on the clock: a session waiting out a pause before the test moves time.
  std::size_t sleepers() { return runtime_.clock().sleepers(); }
  // Lets the session send `count` subscribe texts, as `sent` counts them, moving time past the pause that
  // follows each once the session parks on it. False when one does not come.
  bool pass_subscribe_pauses(const std::function<std::size_t()>& sent, std::size_t count,
                             net::Duration pause = std::chrono::milliseconds(60));

  // What the session sent so far.
  const std::vector<SessionItem>& items() const { return items_; }
  std::size_t trades() const;
  bool connected() const;
  // The session's outcome once it ended.
  const std::optional<adapters::StreamResult>& result() const { return result_; }

private:
  void drain();

  VirtualRuntime runtime_{0};
  std::optional<net::Receiver<types::TradeBatch>> receiver_;
  std::vector<SessionItem> items_;
  std::optional<adapters::StreamResult> result_;
  std::optional<net::JoinHandle<void>> session_;
};

// S0USDT, S1USDT, ...: symbols enough to fill several subscribe groups.
std::vector<std::string> numbered_symbols(std::size_t count);

// The payloads of the text frames among `frames`, in order: what a client subscribed and pinged with.
std::vector<std::string> text_payloads(const std::vector<net::WsFrame>& frames);

}  // namespace kestrune::testing
