// What every connection of the fakes shares: where each scripted stream stands and which connection owns
// it, the trades it made (its trade history), the faults waiting for each venue, the counters of /stats and
// the log of sent trades. Thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fake_symbols.hpp"
#include "send_times.hpp"
#include "trade_log.hpp"

namespace kestrune::e2e {

class StreamBook {
public:
  StreamBook(TradeLog log, std::int64_t trades_per_stream, std::uint64_t seed = 1);

  // The seed of the script every stream follows.
  std::uint64_t seed() const { return seed_; }

  // Hands the stream to a new connection; the previous owner sends no more of it.
  std::uint64_t claim(const StreamKey& key);
  // The stream's next trades, `first` and on.
  struct Reserved {
    std::int64_t first = 0;
    std::int64_t count = 0;
  };
  // Up to `most` of the stream's next trades, reserved for its owner until finish(); none when `owner` lost
  // the stream, the script is done, or a send of it is still in flight.
  std::optional<Reserved> reserve(const StreamKey& key, std::uint64_t owner, std::int64_t most);
  // Ends a reservation with the trades sent of it, the first of them in order (none when no frame of them
  // was sent), and the frames that carried them. Sent trades (and those made in a gap) are logged, join the
  // stream's history, and the stream moves past them; unsent ones are offered again.
  void finish(const StreamKey& key, std::span<const SentTrade> sent, std::int64_t frames);

  // One trade the stream made: its place in the script and its time. The stream's history holds every trade
  // it made since the fakes started, sent or kept back by a gap.
  struct Made {
    std::int64_t index = 0;
    std::int64_t time_ms = 0;
  };
  // The trades the stream made from index `first` on, at most `most` of them, oldest first.
  std::vector<Made> made(const StreamKey& key, std::int64_t first, std::int64_t most) const;
  // The newest `most` trades the stream made, oldest first.
  std::vector<Made> newest_made(const StreamKey& key, std::int64_t most) const;
  // The index of the stream's first trade made at or after `time_ms`; past its newest when none.
  std::int64_t first_made_at(const StreamKey& key, std::int64_t time_ms) const;

  // Blocks until the venue's streams of that market have sent `count` trades in all; false after `limit`.
  bool wait_sent(types::VenueId venue, bool spot, std::int64_t count, std::chrono::milliseconds limit) const;

  // Faults, by venue. Connections compare the counts with those they started with.
  void request_drop(types::VenueId venue) { count_fault(venue, &VenueState::drops); }
  std::uint64_t drops(types::VenueId venue) const { return faults(venue, &VenueState::drops); }
  void request_malformed(types::VenueId venue) { count_fault(venue, &VenueState::malformed); }
  std::uint64_t malformed(types::VenueId venue) const { return faults(venue, &VenueState::malformed); }
  void request_gap(types::VenueId venue) { count_fault(venue, &VenueState::gaps); }
  std::uint64_t gaps(types::VenueId venue) const { return faults(venue, &VenueState::gaps); }
  // A depth stream leaves out one update, its trade streams untouched.
  void request_depth_gap(types::VenueId venue) { count_fault(venue, &VenueState::depth_gaps); }
  std::uint64_t depth_gaps(types::VenueId venue) const { return faults(venue, &VenueState::depth_gaps); }
  void request_rate_limit(types::VenueId venue);
  // The status the venue's next REST answer must have instead of 200: 429, then 418, then none.
  std::optional<int> take_rate_limit(types::VenueId venue);
  // While the venue's REST hangs, its requests are read and wait unanswered until it answers again.
  void request_rest_hang(types::VenueId venue) { set_flag(venue, &VenueState::rest_hangs, true); }
  void request_rest_answer(types::VenueId venue) { set_flag(venue, &VenueState::rest_hangs, false); }
  bool rest_hangs(types::VenueId venue) const { return flag(venue, &VenueState::rest_hangs); }
  // While the venue is silent its connections stay open and carry nothing, no trade reserved, until it speaks.
  void request_silent(types::VenueId venue) { set_flag(venue, &VenueState::silent, true); }
  void request_speak(types::VenueId venue) { set_flag(venue, &VenueState::silent, false); }
  bool silent(types::VenueId venue) const { return flag(venue, &VenueState::silent); }
  // While the venue refuses, its trade streams drop and every new one is closed at once, until it accepts.
  void request_refuse(types::VenueId venue);
  void request_accept(types::VenueId venue) { set_flag(venue, &VenueState::refuses, false); }
  bool refuses(types::VenueId venue) const { return flag(venue, &VenueState::refuses); }

  // CoinGecko answers every request with this status (429 or 503) until told to answer again (none).
  void set_coingecko_failure(std::optional<int> status);
  std::optional<int> coingecko_failure() const;
  void note_coingecko_request();
  // A request for Binance's five-minute statistics (/futures/data/…), which the program caches.
  void note_futures_data_request();

  void note_connection(types::VenueId venue);
  void note_depth_connection(types::VenueId venue);
  void note_rest_request(types::VenueId venue);
  // {"trades":{"bybit":{"perp":{"BTCUSDT":200}}},"frames":{"bybit":{"perp":{"BTCUSDT":4}}},
  //  "connections":{"bybit":2},"depth_connections":{"binance":1},"rest_requests":{"bybit":9},"coingecko_requests":3,
  //  "futures_data_requests":12}
  std::string stats_json() const;

private:
  struct Stream {
    std::int64_t sent = 0;
    std::int64_t frames = 0;  // that carried its sent trades
    std::uint64_t owner = 0;
    bool in_flight = false;
    SendTimes made;
  };
  struct VenueState {
    std::uint64_t drops = 0;
    std::uint64_t malformed = 0;
    std::uint64_t gaps = 0;
    std::uint64_t depth_gaps = 0;
    int rate_limited_answers = 0;  // left to refuse
    bool rest_hangs = false;
    bool refuses = false;
    bool silent = false;
    std::uint64_t connections = 0;  // of trade streams
    std::uint64_t depth_connections = 0;
    std::uint64_t rest_requests = 0;
  };
  // Up to `most` of the trades from index `first` on (none before 0).
  static std::vector<Made> made_of(const SendTimes& times, std::int64_t first, std::int64_t most);
  void count_fault(types::VenueId venue, std::uint64_t VenueState::*fault);
  std::uint64_t faults(types::VenueId venue, std::uint64_t VenueState::*fault) const;
  void set_flag(types::VenueId venue, bool VenueState::*flag, bool on);
  bool flag(types::VenueId venue, bool VenueState::*flag) const;
  VenueState& state(types::VenueId venue) { return venues_[static_cast<std::size_t>(venue)]; }
  const VenueState& state(types::VenueId venue) const { return venues_[static_cast<std::size_t>(venue)]; }

  TradeLog log_;
  std::int64_t trades_per_stream_;
  std::uint64_t seed_;
  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable sent_changed_;
  std::map<StreamKey, Stream> streams_;
  std::uint64_t last_owner_ = 0;
  std::array<VenueState, types::venue_count> venues_{};
  std::optional<int> coingecko_failure_;
  std::uint64_t coingecko_requests_ = 0;
  std::uint64_t futures_data_requests_ = 0;
};

}  // namespace kestrune::e2e
