// The book's world in a test: a hub of instrument metadata, a recording REST road and a task group, on a
// runtime whose manual clock the wall clock follows, with the fake server standing in for Binance's
// WebSocket host. The network runs for real; time moves only when the test moves it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "book/book_hub.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/recording_rest.hpp"
#include "hub/task_group.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/task.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::book::testing {

using namespace std::chrono_literals;

inline constexpr std::int64_t start_ms = 1'700'000'000'000;
inline constexpr std::string_view depth_path = "/public/stream";

// Backs the tests' hub with memory only. The mutex guards the metadata map and nothing else, and
// the clock is held by reference, so it has to outlive the hub.
class FakeBookHub final : public BookHub {
public:
  FakeBookHub(boost::asio::any_io_executor executor, const types::Clock& clock)
      : tasks_(std::move(executor)), clock_(clock) {}

  std::optional<types::SymbolMeta> meta(const std::string& symbol) const override {
    std::lock_guard lock(mutex_);
    const auto found = metas_.find(symbol);
    // Hands out a copy, so no reference into the map is left once the lock is gone and set_tick
    // may replace the entry.
    return found != metas_.end() ? std::optional(found->second) : std::nullopt;
  }
  adapters::RestSource& rest() override { return rest_; }
  const types::Clock& clock() const override { return clock_; }
  BookRegistry& books() override { return books_; }
  void spawn(boost::asio::awaitable<void> body) override {
    // Counts the calls and does not go down when a task ends; tasks().running() tells how many are
    // still going.
    ++spawned_;
    tasks_.spawn(std::move(body));
  }

  void set_tick(const std::string& symbol, double tick) {
    std::lock_guard lock(mutex_);
    metas_[symbol] = types::SymbolMeta{.symbol = symbol, .tick_size = tick};
  }
  fakes::RecordingRest& recording() { return rest_; }
  hub::TaskGroup& tasks() { return tasks_; }
  int spawned() const { return spawned_; }

private:
  hub::TaskGroup tasks_;
  const types::Clock& clock_;
  fakes::RecordingRest rest_;
  BookRegistry books_;
  mutable std::mutex mutex_;
  std::map<std::string, types::SymbolMeta> metas_;
  int spawned_ = 0;
};

// A combined-stream depth event.
inline std::string depth_event(std::int64_t first, std::int64_t final, std::int64_t previous,
                               std::string_view bids = "[]", std::string_view asks = "[]") {
  // Doubled braces are literal ones in a format string. The three ids fill "U", "u" and "pu": the
  // first and last update of this event and the last update of the event before. The bids and asks
  // are pasted in as they are, so they must be JSON text themselves.
  return fmt::format(R"({{"stream":"btcusdt@depth@100ms","data":{{"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT",)"
                     R"("U":{},"u":{},"pu":{},"b":{},"a":{}}}}})",
                     first, final, previous, bids, asks);
}

// With a tick of 1 the defaults give a best bid of 999 and a best ask of 1001, hence a mid of
// 1000.
inline boost::json::value depth_snapshot(std::int64_t last_update_id, std::string_view bids = R"([["999","1"]])",
                                         std::string_view asks = R"([["1001","1"]])") {
  return boost::json::parse(
      fmt::format(R"({{"lastUpdateId":{},"bids":{},"asks":{}}})", last_update_id, bids, asks));
}

class BookRig : public kestrune::testing::VirtualRuntime {
public:
  explicit BookRig(fakes::FakeServerOptions server_options = {.hosts = {"fstream.binance.com"}})
      : VirtualRuntime(start_ms), server_(std::move(server_options)) {
    // Set before the hub exists, so no depth task can connect before the host is led to the fake
    // server.
    net::set_net_overrides(server_.overrides_for({"fstream.binance.com:443"}));
    hub_ = std::make_shared<FakeBookHub>(executor(), wall());
  }
  ~BookRig() {
    // The tasks are stopped first, while the server, the hub and the overrides are still there.
    // Clearing the overrides earlier would let a task that reconnects go past the fake server, and
    // leaving them set would carry them into the next test.
    auto stopping = net::spawn(executor(), hub_->tasks().stop());
    wait_for([&] { return stopping.is_finished(); });
    net::set_net_overrides({});
  }

  // What a poll does to a book before it starts its task.
  std::shared_ptr<BookState> book(const std::string& symbol, double tick = 1) {
    // The running flag is left alone here. The fresh poll time matters, as a depth task ends when
    // the last poll is more than a minute back.
    auto book = hub_->books().find_or_create(symbol);
    std::lock_guard lock(book->mutex);
    book->tick = tick;
    book->last_poll_ms = now_ms();
    return book;
  }
  // Renews the poll time, for tests that move the clock further than a book lives without a poll.
  void touch(BookState& book) {
    std::lock_guard lock(book.mutex);
    book.last_poll_ms = now_ms();
  }
  // The plain auto return type drops references, so whatever the reader returns is copied while
  // the lock is still held.
  template <typename Read>
  auto read(BookState& book, Read reader) {
    std::lock_guard lock(book.mutex);
    return reader(book);
  }

  const std::shared_ptr<FakeBookHub>& hub() { return hub_; }
  fakes::FakeServer& server() { return server_; }
  // Counts requests made, so failed snapshot loads are included.
  std::size_t snapshots() const { return hub_->recording().requests().size(); }

private:
  // Declared before the hub and therefore destroyed after it.
  fakes::FakeServer server_;
  std::shared_ptr<FakeBookHub> hub_;
};

// A depth stream that sends these events and then stays quiet.
inline fakes::WsScript depth_script(const std::vector<std::string>& events) {
  // No closing step is added; a test that wants the connection to end appends one.
  fakes::WsScript script;
  for (const auto& event : events) {
    script.steps.push_back(fakes::ws_send(net::WsFrame::text(event)));
  }
  return script;
}

}  // namespace kestrune::book::testing
