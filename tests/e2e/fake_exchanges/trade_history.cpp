/*
 * Page queries go to the book for indexes and times, and one shared source turns those into wire
 * trades; a default-constructed history has no source and answers empty.
 */
#include "trade_history.hpp"

#include "stream_book.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {

struct TradeHistory::Source {
  const StreamBook& book;
  WireStream stream;
  StreamKey key;
  std::string contract;

  std::vector<WireTrade> rebuilt(const std::vector<StreamBook::Made>& made) const {
    std::vector<WireTrade> trades;
    trades.reserve(made.size());
    for (const auto& trade : made) {
      // Must be the member `stream`: a WireTrade keeps a reference to it, so one to a local copy
      // would dangle on return.
      trades.push_back(wire_trade(stream, scripted_trade(book.seed(), key, trade.index), contract, trade.time_ms));
    }
    return trades;
  }
};

TradeHistory::TradeHistory(const StreamBook& book, types::VenueId venue, WireStream stream, std::string_view contract) {
  // Built before `stream` is moved from below, or the key could hold an emptied symbol.
  StreamKey key{venue, stream.spot, stream.symbol};
  source_ = std::make_shared<const Source>(book, std::move(stream), std::move(key), std::string(contract));
}

std::vector<WireTrade> TradeHistory::from(std::int64_t index, std::int64_t most) const {
  return source_ == nullptr ? std::vector<WireTrade>{} : source_->rebuilt(source_->book.made(source_->key, index, most));
}

std::vector<WireTrade> TradeHistory::newest(std::int64_t most) const {
  return source_ == nullptr ? std::vector<WireTrade>{} : source_->rebuilt(source_->book.newest_made(source_->key, most));
}

std::int64_t TradeHistory::first_at(std::int64_t time_ms) const {
  // With no trades, 0 is already past the newest.
  return source_ == nullptr ? 0 : source_->book.first_made_at(source_->key, time_ms);
}

}  // namespace kestrune::e2e
