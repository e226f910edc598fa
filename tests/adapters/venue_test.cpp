/*
 * Pins down what the base Venue answers for an adapter that overrides nothing optional, with
 * FakeVenue as that adapter. The calls are coroutines, so each goes through run; the fake's record
 * of recent_trades calls then shows which defaults reach it.
 */
#include "adapters/venue.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_venue.hpp"
#include "support/run_co.hpp"

namespace kestrune::adapters::venue_test {
namespace {

using namespace std::chrono_literals;
using types::VenueId;

template <typename T>
T run(boost::asio::awaitable<T> call) {
  // An awaitable can only be moved, hence the move into run_co.
  return testing::run_co(std::move(call), 10s);
}

// An adapter that implements nothing optional answers every default at once.
TEST(VenueDefaults, AnswerWithoutRequests) {
  fakes::FakeVenue venue(VenueId::gate, /*chunk=*/0);
  EXPECT_EQ(run(venue.spot_klines("BTCUSDT", "1m", 0, 1)).error(), "no spot klines");
  EXPECT_EQ(run(venue.trades_between(false, "BTCUSDT", 0, 1, 5)).error(), "history not supported");
  // Missing history is an empty success here, not an error as above: value() would throw on an
  // error.
  EXPECT_EQ(run(venue.funding_history("BTCUSDT", 200)).value().size(), 0U);
  EXPECT_EQ(run(venue.oi_history("BTCUSDT")).value().size(), 0U);
  EXPECT_EQ(run(venue.positioning("BTCUSDT")).value(), std::nullopt);
  // The qualified name skips virtual dispatch, so this reads the base's own 50 whatever the fake
  // would answer.
  EXPECT_EQ(venue.Venue::stream_chunk(), 50U);
  EXPECT_TRUE(venue.recent_calls().empty());
}

// The default trades_after is recent_trades with the same bounds; the until id is not passed on.
TEST(VenueDefaults, TradesAfterIsRecentTrades) {
  fakes::FakeVenue venue(VenueId::okx, 50);
  venue.answer_recent(std::vector<types::Trade>{{.symbol = "BTCUSDT", .px = 1, .sz = 2, .id = 9}});
  const auto trades = run(venue.trades_after(true, "BTCUSDT", 700, 123, /*until_id=*/5));
  EXPECT_EQ(trades, (std::vector<types::Trade>{{.symbol = "BTCUSDT", .px = 1, .sz = 2, .id = 9}}));
  EXPECT_EQ(venue.recent_calls(), (std::vector<fakes::FakeVenue::RecentCall>{{true, "BTCUSDT", 700, 123}}));
  // A failure must also come through, its text unchanged.
  venue.answer_recent(std::unexpected(std::string("HTTP 500 for x: y")));
  EXPECT_EQ(run(venue.trades_after(false, "BTCUSDT", 0, 0, 0)).error(), "HTTP 500 for x: y");
}

}  // namespace
}  // namespace kestrune::adapters::venue_test
