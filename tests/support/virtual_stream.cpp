/*
 * Drives one stream session on the calling thread and gathers what it hands on into a single
 * ordered list of trades and connection markers. The constructor spawns the session, run_until
 * lets it work and empties the channel into the list, and advance moves its clock. The session
 * writes into members of this object, so it has to end before they go.
 */
#include "support/virtual_stream.hpp"

#include <variant>

#include <fmt/format.h>

#include "adapters/ws/ws_session.hpp"

namespace kestrune::testing {
namespace {

// Taking open by value keeps the callable alive in this coroutine's frame while its awaitable
// runs. The outcome stays empty if the session throws or is aborted before returning.
boost::asio::awaitable<void> keep_outcome(VirtualStream::Open open, adapters::StreamSink sink,
                                          std::optional<adapters::StreamResult>* outcome) {
  *outcome = co_await open(std::move(sink));
}

}  // namespace

VirtualStream::VirtualStream(Open open) {
  // The clock stands still while the fake peer's frames come: a paced read would wait for it.
  adapters::set_stream_read_pace({});
  auto [sender, receiver] = net::channel<types::TradeBatch>(test_ingest_room);
  receiver_.emplace(std::move(receiver));
  // The session runs on this thread: what it sent before the marker is taken first, so the order holds.
  adapters::StreamSink sink(std::move(sender), [this] {
    drain();
    items_.emplace_back(Connected{});
  });
  session_.emplace(net::spawn(runtime_.executor(), keep_outcome(std::move(open), std::move(sink), &result_)));
}

VirtualStream::~VirtualStream() {
  session_->abort();
  // An abort needs the runtime to run before the task can end; the read pace is put back only
  // after that wait.
  run_until([this] { return session_->is_finished(); }, std::chrono::seconds(5));
  adapters::set_stream_read_pace(adapters::default_stream_read_pace);
}

bool VirtualStream::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return runtime_.wait_for(
      [&] {
        // Drained before the check, so done() sees the newest items.
        drain();
        return done();
      },
      limit);
}

void VirtualStream::drain() {
  while (auto batch = receiver_->try_recv()) {
    items_.insert(items_.end(), batch->begin(), batch->end());
  }
}

std::size_t VirtualStream::trades() const {
  std::size_t count = 0;
  for (const auto& item : items_) {
    count += std::holds_alternative<types::Trade>(item) ? 1 : 0;
  }
  return count;
}

bool VirtualStream::pass_subscribe_pauses(const std::function<std::size_t()>& sent, std::size_t count,
                                          net::Duration pause) {
  for (std::size_t text = 1; text <= count; ++text) {
    // Moving time before the session sleeps would not shorten its pause, hence the wait for one
    // sleeper. The count must match exactly: with three texts and 60 ms, the clock moves 180 ms in
    // all.
    if (!run_until([&] { return sent() == text && sleepers() == 1; })) {
      return false;
    }
    advance(pause);
  }
  return true;
}

bool VirtualStream::connected() const {
  // Only the first item counts, so trades ahead of the marker make this false.
  return !items_.empty() && std::holds_alternative<Connected>(items_.front());
}

std::vector<std::string> numbered_symbols(std::size_t count) {
  std::vector<std::string> symbols;
  for (std::size_t index = 0; index < count; ++index) {
    symbols.push_back(fmt::format("S{}USDT", index));
  }
  return symbols;
}

std::vector<std::string> text_payloads(const std::vector<net::WsFrame>& frames) {
  std::vector<std::string> texts;
  for (const auto& frame : frames) {
    if (frame.kind == net::WsFrameKind::text) {
      texts.push_back(frame.payload);
    }
  }
  return texts;
}

}  // namespace kestrune::testing
