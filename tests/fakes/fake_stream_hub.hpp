// The hub as the stream supervisor sees it, with every call it receives recorded.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "streams/stream_hub.hpp"
#include "types/stream_status.hpp"

namespace kestrune::fakes {

// Holds both ends of the channels between hub and supervisor: the supervisor takes its ends
// through the overrides, while the test drives the others with watch, restart and ingested.
// Requests coming back from the supervisor are only logged, not acted on, so a gap fill changes
// nothing in the stream table.
class FakeStreamHub : public streams::StreamHub {
public:
  explicit FakeStreamHub(std::vector<std::shared_ptr<adapters::Venue>> venues, std::size_t ingest_capacity = 100000)
      : venues_(std::move(venues)), ingest_pair_(net::channel<types::TradeBatch>(ingest_capacity)) {}

  const std::vector<std::shared_ptr<adapters::Venue>>& adapters() const override { return venues_; }
  // Valid only until close_watch(), which empties the optional dereferenced here; watch() has the
  // same precondition.
  net::WatchReceiver<streams::WatchedSymbols> watch_symbols() const override { return watched_->subscribe(); }
  const net::Sender<types::TradeBatch>& ingest() const override { return ingest_pair_.first; }
  net::BroadcastReceiver<std::uint8_t> subscribe_restarts() const override { return restarts_.subscribe(); }
  streams::StreamTable& streams() override { return table_; }

  void request_gap_fill(types::VenueId venue, bool spot, const std::string& symbol) override {
    const auto src = types::source_id(venue, spot);
    // The queue length is taken at the moment of the call, which lets a test tell a request made
    // while batches were still waiting from one made after they were drained.
    GapFill fill{.src = src, .symbol = symbol, .state = {}, .queued_batches = ingest_pair_.second.size()};
    // Without an entry for this source and symbol, the state keeps its value-initialised default.
    for (const auto& status : table_.snapshot()) {
      if (status.src == src && status.symbol == symbol) {
        fill.state = status.state;
      }
    }
    std::lock_guard lock(mutex_);
    gap_fills_.push_back(std::move(fill));
  }
  void report_streams_down(types::SourceId src, const std::vector<std::string>& symbols) override {
    std::lock_guard lock(mutex_);
    downs_.push_back({src, symbols});
  }

  void watch(streams::WatchedSymbols symbols) { watched_->send(std::move(symbols)); }
  // Drops the cell's owner, which ends the market supervisors.
  void close_watch() { watched_.reset(); }
  void restart(std::uint8_t key) { restarts_.send(key); }
  net::Receiver<types::TradeBatch>& ingested() { return ingest_pair_.second; }

  // A gap fill asked for, with the symbol's stream state and the batches waiting in the ingest then.
  struct GapFill {
    types::SourceId src;
    std::string symbol;
    types::StreamState state;
    std::size_t queued_batches;
    bool operator==(const GapFill&) const = default;
    // GoogleTest finds this through argument-dependent lookup and uses it to print a GapFill when
    // an assertion fails.
    friend void PrintTo(const GapFill& fill, std::ostream* out) {
      *out << "{" << static_cast<int>(fill.src) << " " << fill.symbol << " " << types::as_text(fill.state) << " "
           << fill.queued_batches << " queued}";
    }
  };
  struct Down {
    types::SourceId src;
    std::vector<std::string> symbols;
    bool operator==(const Down&) const = default;
  };
  std::vector<Down> downs() const {
    std::lock_guard lock(mutex_);
    return downs_;
  }
  std::vector<GapFill> gap_fills() const {
    std::lock_guard lock(mutex_);
    return gap_fills_;
  }

private:
  std::vector<std::shared_ptr<adapters::Venue>> venues_;
  // Optional so that the sender alone can be destroyed early while the hub and the receivers live
  // on. It starts out with an empty set of symbols.
  std::optional<net::WatchSender<streams::WatchedSymbols>> watched_{std::in_place, streams::WatchedSymbols{}};
  std::pair<net::Sender<types::TradeBatch>, net::Receiver<types::TradeBatch>> ingest_pair_;
  net::BroadcastSender<std::uint8_t> restarts_{16};
  streams::StreamTable table_;
  // Guards downs_ and gap_fills_ only, which is why their readers return copies; the channels and
  // the table are used without it.
  mutable std::mutex mutex_;
  std::vector<Down> downs_;
  std::vector<GapFill> gap_fills_;
};

}  // namespace kestrune::fakes
