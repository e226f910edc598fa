// A venue adapter without a network: its stream follows a script per call and records every call, and its
// REST operations answer nothing. Tests of the supervisor and of the interface's defaults use it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "adapters/venue.hpp"
#include "net/runtime/clock.hpp"

namespace kestrune::fakes {

// What one stream call does: optionally announce, send trades, then end (with an error or none) or hang.
struct StreamScript {
  bool connect = true;
  std::vector<types::Trade> trades;
  bool hang = true;                  // wait until aborted
  std::optional<std::string> error;  // the end when not hanging; none: ends without error
};

// By default the stream fails before it is announced; with connect = true it is announced first
// and then drops.
inline StreamScript stream_fails(std::string error, bool connect = false) {
  return {.connect = connect, .trades = {}, .hang = false, .error = std::move(error)};
}

// The entry is added when the stream starts, and ended is set when its coroutine goes away,
// however that happens.
struct StreamCall {
  bool spot = false;
  std::vector<std::string> symbols;
  net::SteadyTime started{};
  bool ended = false;
};

// The script is asked once per stream call with the symbols and a call index that counts from 0,
// so a test can let call 0 fail and call 1 hang. The index runs over the whole venue, not per
// symbol or market.
class FakeVenue : public adapters::Venue {
public:
  using Script = std::function<StreamScript(const std::vector<std::string>& symbols, std::size_t call_index)>;

  // Without a script each stream call follows a default StreamScript: it announces itself, sends
  // nothing and hangs until aborted.
  FakeVenue(types::VenueId id, std::size_t chunk, Script script = {})
      : id_(id), chunk_(chunk), script_(std::move(script)) {}

  types::VenueId venue() const override { return id_; }
  // Perpetuals are served in any case; spot only after set_serves_spot(true).
  bool serves_market(bool spot) const override { return !spot || serves_spot_; }
  std::string native_symbol(bool, std::string_view symbol) const override { return std::string(symbol); }
  bool pages_by_id(bool) const override { return false; }
  std::size_t stream_chunk() const override { return chunk_; }

  adapters::VenueCall<types::SymbolMeta> meta(bool, std::string) override { co_return types::SymbolMeta{}; }
  adapters::VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                               std::int64_t since_ms) override {
    {
      std::lock_guard lock(mutex_);
      recent_calls_.push_back({spot, symbol, after_id, since_ms});
    }
    // Hands out a copy, so each call gets the same answer until answer_recent replaces it.
    co_return recent_answer_;
  }
  adapters::VenueCall<std::vector<types::LiveCandle>> klines(std::string, std::string, std::int64_t,
                                                             std::int64_t) override {
    co_return std::vector<types::LiveCandle>{};
  }
  adapters::VenueCall<types::OiPoint> open_interest(std::string) override { co_return types::OiPoint{}; }
  adapters::VenueCall<types::FundingPoint> funding(std::string) override { co_return types::FundingPoint{}; }

  boost::asio::awaitable<adapters::StreamResult> stream(bool spot, std::vector<std::string> symbols,
                                                        adapters::StreamSink sink) override {
    auto executor = co_await boost::asio::this_coro::executor;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      // Index and entry are made under one lock, so concurrent streams cannot share an index. The
      // index is kept rather than a reference because a later push_back may move the entries;
      // nothing is ever erased, so it stays valid.
      index = calls_.size();
      calls_.push_back({spot, symbols, net::now(executor), false});
    }
    // A destructor marks the end, so the mark is set after a normal return, after an error and
    // when the coroutine is destroyed in mid-hang. It reaches back into the venue, which must
    // therefore outlive its streams.
    struct EndMark {
      FakeVenue* venue;
      std::size_t index;
      ~EndMark() {
        std::lock_guard lock(venue->mutex_);
        venue->calls_[index].ended = true;
      }
    } end_mark{this, index};
    // Called with the mutex released and the call already logged, so a script may itself look at
    // calls().
    const auto script = script_ ? script_(symbols, index) : StreamScript{};
    if (script.connect) {
      sink.connected();
    }
    for (const auto& trade : script.trades) {
      // Each trade travels as a batch of its own. A refused send ends the stream without an error,
      // skipping both the hang and the scripted error.
      if (!co_await sink.send(types::TradeBatch(1, trade))) {
        co_return adapters::StreamResult{};
      }
    }
    if (script.hang) {
      // A year's sleep outlasts any test, so in practice only an abort gets a hanging stream past
      // this line.
      co_await net::sleep(std::chrono::hours(24 * 365));
    }
    if (script.error) {
      co_return std::unexpected(*script.error);
    }
    co_return adapters::StreamResult{};
  }

  std::vector<StreamCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  struct RecentCall {
    bool spot;
    std::string symbol;
    std::int64_t after_id;
    std::int64_t since_ms;
    bool operator==(const RecentCall&) const = default;
  };
  std::vector<RecentCall> recent_calls() const {
    std::lock_guard lock(mutex_);
    return recent_calls_;
  }
  void answer_recent(adapters::VenueResult<std::vector<types::Trade>> answer) { recent_answer_ = std::move(answer); }
  void set_serves_spot(bool serves) { serves_spot_ = serves; }

private:
  types::VenueId id_;
  std::size_t chunk_;
  Script script_;
  bool serves_spot_ = false;
  adapters::VenueResult<std::vector<types::Trade>> recent_answer_ = std::vector<types::Trade>{};
  // Guards calls_ and recent_calls_, which are read by the test while streams add to them.
  mutable std::mutex mutex_;
  std::vector<StreamCall> calls_;
  std::vector<RecentCall> recent_calls_;
};

}  // namespace kestrune::fakes
