/*
 * Keeps the position of each stream and the faults and counters of each venue behind one mutex. A
 * connection claims a stream, then repeats reserve(), sending, and finish(); a reservation blocks
 * any other send of that stream until it is finished. finish() alone moves a stream forward: it
 * logs the trades, adds their times to the history and wakes wait_sent(). The state() helpers take
 * no lock themselves, so each caller holds the mutex first.
 */
#include "stream_book.hpp"

#include <algorithm>

#include <boost/json/object.hpp>

#include "types/json_write.hpp"

namespace kestrune::e2e {

StreamBook::StreamBook(TradeLog log, std::int64_t trades_per_stream, std::uint64_t seed)
    : log_(std::move(log)), trades_per_stream_(trades_per_stream), seed_(seed) {}

// Owners are numbered from 1, so a stream nobody claimed, with owner 0, matches no connection. The
// position is kept, and the new owner goes on where the last one stopped. A send still in flight
// is not cancelled: the new owner can reserve only after the old one calls finish().
std::uint64_t StreamBook::claim(const StreamKey& key) {
  std::lock_guard lock(mutex_);
  streams_[key].owner = ++last_owner_;
  return last_owner_;
}

std::optional<StreamBook::Reserved> StreamBook::reserve(const StreamKey& key, std::uint64_t owner, std::int64_t most) {
  std::lock_guard lock(mutex_);
  auto& stream = streams_[key];
  if (stream.owner != owner || stream.in_flight || stream.sent >= trades_per_stream_ || state(key.venue).silent) {
    return std::nullopt;
  }
  stream.in_flight = true;
  // Near the end of the script the count shrinks: with 200 trades a stream, 195 sent and `most` at
  // 10, it reserves 5 trades from index 195.
  return Reserved{stream.sent, std::min(most, trades_per_stream_ - stream.sent)};
}

// Must follow each successful reserve(), even when nothing was sent, or in_flight stays set and
// the stream never sends again.
void StreamBook::finish(const StreamKey& key, std::span<const SentTrade> sent, std::int64_t frames) {
  // Logged before the reservation ends, so the file holds each stream's trades in the order they went out,
  // and outside the lock, which every other stream's sender takes.
  if (!sent.empty()) {
    log_.append(sent);
  }
  {
    std::lock_guard lock(mutex_);
    auto& stream = streams_[key];
    stream.in_flight = false;
    // Nothing moved, so the same trades are offered by the next reserve(), and no waiter needs
    // waking.
    if (sent.empty()) {
      return;
    }
    // One time is added for each trade counted in `sent`, so the history's size equals the
    // stream's position and an index means the same trade in both.
    for (const auto& trade : sent) {
      stream.made.push_back(trade.time_ms);
    }
    stream.sent += static_cast<std::int64_t>(sent.size());
    stream.frames += frames;
  }
  // Called after the lock is released, so a woken waiter does not run straight into a mutex still
  // held here.
  sent_changed_.notify_all();
}

std::vector<StreamBook::Made> StreamBook::made(const StreamKey& key, std::int64_t first, std::int64_t most) const {
  std::lock_guard lock(mutex_);
  // find() and not operator[], so asking about a stream nobody has claimed gives an empty list and
  // adds no entry that /stats would show.
  const auto found = streams_.find(key);
  return found == streams_.end() ? std::vector<Made>{} : made_of(found->second.made, first, most);
}

std::vector<StreamBook::Made> StreamBook::newest_made(const StreamKey& key, std::int64_t most) const {
  std::lock_guard lock(mutex_);
  const auto found = streams_.find(key);
  if (found == streams_.end()) {
    return {};
  }
  const auto& times = found->second.made;
  // With 7 trades made and `most` at 3 this starts at 4 and gives 4, 5 and 6. With `most` at 10 it
  // starts at -3, which made_of() raises to 0, giving all 7.
  return made_of(times, times.size() - std::max<std::int64_t>(most, 0), most);
}

std::int64_t StreamBook::first_made_at(const StreamKey& key, std::int64_t time_ms) const {
  std::lock_guard lock(mutex_);
  const auto found = streams_.find(key);
  return found == streams_.end() ? 0 : found->second.made.first_at_or_after(time_ms);
}

std::vector<StreamBook::Made> StreamBook::made_of(const SendTimes& times, std::int64_t first, std::int64_t most) {
  first = std::max<std::int64_t>(first, 0);
  // The inner max keeps the clamp's upper bound from going below 0 when `first` lies past the end,
  // which then gives an empty list. With 8 trades, `first` at 5 and `most` at 10, the end is 5 + 3
  // = 8.
  const auto end = first + std::clamp<std::int64_t>(most, 0, std::max<std::int64_t>(times.size() - first, 0));
  std::vector<Made> trades;
  trades.reserve(static_cast<std::size_t>(end - first));
  for (auto index = first; index < end; ++index) {
    trades.push_back({index, times.at(index)});
  }
  return trades;
}

// The sum is taken anew under the lock at each wake-up and once more at the time limit, so a count
// reached at the last moment still returns true. A count of 0 returns at once.
bool StreamBook::wait_sent(types::VenueId venue, bool spot, std::int64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return sent_changed_.wait_for(lock, limit, [&] {
    std::int64_t sent = 0;
    for (const auto& [key, stream] : streams_) {
      sent += key.venue == venue && key.spot == spot ? stream.sent : 0;
    }
    return sent >= count;
  });
}

// The pointer to member picks the counter, so one locked function serves each kind of fault.
void StreamBook::count_fault(types::VenueId venue, std::uint64_t VenueState::*fault) {
  std::lock_guard lock(mutex_);
  ++(state(venue).*fault);
}

std::uint64_t StreamBook::faults(types::VenueId venue, std::uint64_t VenueState::*fault) const {
  std::lock_guard lock(mutex_);
  return state(venue).*fault;
}

void StreamBook::request_rate_limit(types::VenueId venue) {
  std::lock_guard lock(mutex_);
  // Set and not added: a second request before the first is used up starts again at 2, and does
  // not queue four refusals.
  state(venue).rate_limited_answers = 2;
}

std::optional<int> StreamBook::take_rate_limit(types::VenueId venue) {
  constexpr int too_many_requests = 429;
  constexpr int banned = 418;  // what Binance answers to a client that kept going after a 429
  std::lock_guard lock(mutex_);
  auto& left = state(venue).rate_limited_answers;
  if (left == 0) {
    return std::nullopt;
  }
  // Compares the value before the decrement: 2 gives 429 and leaves 1, then 1 gives 418 and leaves
  // 0, after which requests pass.
  return left-- == 2 ? too_many_requests : banned;
}

void StreamBook::set_flag(types::VenueId venue, bool VenueState::*flag, bool on) {
  std::lock_guard lock(mutex_);
  state(venue).*flag = on;
}

bool StreamBook::flag(types::VenueId venue, bool VenueState::*flag) const {
  std::lock_guard lock(mutex_);
  return state(venue).*flag;
}

// The flag turns away new connections, and the raised drop count ends those already open. Both
// change under one lock, so no connection sees the drop without the refusal and comes straight
// back in.
void StreamBook::request_refuse(types::VenueId venue) {
  std::lock_guard lock(mutex_);
  state(venue).refuses = true;
  ++state(venue).drops;
}

void StreamBook::note_connection(types::VenueId venue) {
  std::lock_guard lock(mutex_);
  ++state(venue).connections;
}

void StreamBook::set_coingecko_failure(std::optional<int> status) {
  std::lock_guard lock(mutex_);
  coingecko_failure_ = status;
}

std::optional<int> StreamBook::coingecko_failure() const {
  std::lock_guard lock(mutex_);
  return coingecko_failure_;
}

void StreamBook::note_coingecko_request() {
  std::lock_guard lock(mutex_);
  ++coingecko_requests_;
}

void StreamBook::note_futures_data_request() {
  std::lock_guard lock(mutex_);
  ++futures_data_requests_;
}

void StreamBook::note_depth_connection(types::VenueId venue) {
  std::lock_guard lock(mutex_);
  ++state(venue).depth_connections;
}

void StreamBook::note_rest_request(types::VenueId venue) {
  std::lock_guard lock(mutex_);
  ++state(venue).rest_requests;
}

std::string StreamBook::stats_json() const {
  // Held for the whole report, so its counts all belong to one moment.
  std::lock_guard lock(mutex_);
  // {venue:{market:{symbol:count}}} of one count of each stream.
  const auto per_stream = [&](std::int64_t Stream::*count) {
    boost::json::object venues;
    for (const auto& [key, stream] : streams_) {
      // operator[] adds a null value for a new name, which the check below turns into an object;
      // the market level works the same way. A venue without streams is therefore missing here,
      // while the three lists by venue below name each one, with 0 if need be.
      auto& by_venue = venues[types::venue_name(key.venue)];
      if (!by_venue.is_object()) {
        by_venue.emplace_object();
      }
      auto& by_market = by_venue.as_object()[types::market_text(key.spot)];
      if (!by_market.is_object()) {
        by_market.emplace_object();
      }
      by_market.as_object()[key.symbol] = stream.*count;
    }
    return venues;
  };
  boost::json::object connections;
  boost::json::object depth_connections;
  boost::json::object rest_requests;
  for (const auto venue : types::all_venues) {
    connections[types::venue_name(venue)] = state(venue).connections;
    depth_connections[types::venue_name(venue)] = state(venue).depth_connections;
    rest_requests[types::venue_name(venue)] = state(venue).rest_requests;
  }
  return types::write_json(boost::json::object{{"trades", per_stream(&Stream::sent)},
                                               {"frames", per_stream(&Stream::frames)},
                                               {"connections", std::move(connections)},
                                               {"depth_connections", std::move(depth_connections)},
                                               {"rest_requests", std::move(rest_requests)},
                                               {"coingecko_requests", coingecko_requests_},
                                               {"futures_data_requests", futures_data_requests_}});
}

}  // namespace kestrune::e2e
