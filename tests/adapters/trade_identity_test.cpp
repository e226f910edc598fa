// One identity per trade of every market, whichever road brought it: the trade history of the venue's REST
// API and its stream give the same trade, with the same id, for every shape the venue documents. An id the
// venue writes inexactly (a float, a number past the signed 64-bit range, a text that is no decimal number)
// is never rounded or saturated into an id: the trade is known by its content instead.
#include "adapters/venue_table.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/venue_registry.hpp"
#include "fakes/recording_rest.hpp"
#include "fakes/trade_shapes.hpp"
#include "readers/trade_id.hpp"
#include "support/expect_trades.hpp"

namespace kestrune::adapters::trade_identity_test {
namespace {

using fakes::TradeShape;
using types::VenueId;

std::string shape_name(const TradeShape& shape) {
  return fmt::format("{} {}", types::venue_name(shape.venue), types::market_text(shape.spot));
}

// The id the shape's trade must carry on both roads.
std::int64_t id_of(const TradeShape& shape, std::string_view id) {
  switch (trade_identity(shape.venue, shape.spot).kind) {
    case TradeIdKind::integer: {
      std::int64_t value = 0;
      std::from_chars(id.data(), id.data() + id.size(), value);
      return value;
    }
    case TradeIdKind::text:
      return readers::text_trade_id(id);
    case TradeIdKind::none:
      return 0;
  }
  return 0;
}

types::Trade with_trade_id(types::Trade trade, std::int64_t id) {
  trade.id = id;
  return trade;
}

// Whether the shape writes its id as a JSON text on both roads, so that any text may stand there.
bool id_quoted(const TradeShape& shape) {
  const auto quoted = fmt::format(R"("{}")", fakes::shape_id_token);
  return shape.rest_answer.find(quoted) != std::string_view::npos &&
         shape.stream_message.find(quoted) != std::string_view::npos;
}

TEST(TradeIdentity, TableCoversEveryMarketTheAdaptersServe) {
  ASSERT_EQ(fakes::trade_shapes().size(), 2 * types::venue_count);
  for (const auto& adapter : venue_registry(std::make_shared<fakes::RecordingRest>())) {
    for (const bool spot : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", types::venue_name(adapter->venue()), types::market_text(spot)));
      const auto& traits = market_traits(adapter->venue(), spot);
      EXPECT_EQ(traits.served, adapter->serves_market(spot));
      const auto& identity = traits.trade_id;
      const bool named = !identity.rest.empty() && !identity.stream.empty();
      EXPECT_EQ(named, identity.kind != TradeIdKind::none) << "a kind of id only where both roads name it";
      EXPECT_EQ(ids_resume(adapter->venue(), spot), identity.kind == TradeIdKind::integer);
    }
  }
}

// Only rising integer ids resume a history, and the next id saturates at the top instead of wrapping.
TEST(TradeIdentity, ResumeCursor) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    VenueId venue;
    bool spot;
    std::int64_t last;
    std::int64_t want;
  };
  const Case cases[] = {
      {VenueId::binance, false, 0, 0},          {VenueId::binance, false, -7, 0},
      {VenueId::binance, false, 41, 42},        {VenueId::binance, true, max - 1, max},
      {VenueId::binance, false, max, max},      {VenueId::okx, false, max, max},
      {VenueId::htx, true, 102'517'381'182, 102'517'381'183},
      {VenueId::kucoin, true, 10'976'028'003'549'185, 10'976'028'003'549'186},
      {VenueId::bybit, false, 12345, 0},        {VenueId::bybit, true, max, 0},
      {VenueId::kucoin, false, 12345, 0},       {VenueId::mexc, false, 12345, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", types::venue_name(test.venue), types::market_text(test.spot), test.last));
    EXPECT_EQ(resume_from_id(test.venue, test.spot, test.last), test.want);
  }
}

TEST(TradeIdentity, BothRoadsGiveTheSameTrade) {
  for (const auto& shape : fakes::trade_shapes()) {
    SCOPED_TRACE(shape_name(shape));
    const auto rest = fakes::rest_trades(shape, shape.id);
    ASSERT_TRUE(rest) << rest.error();
    const auto stream = fakes::stream_trades(shape, shape.id);
    if (!market_traits(shape.venue, shape.spot).served) {
      EXPECT_TRUE(rest->empty());
      EXPECT_TRUE(stream.empty());
      continue;
    }
    const auto want = with_trade_id(shape.trade, id_of(shape, shape.id));
    testing::expect_trades(*rest, {want});
    testing::expect_trades(stream, {want});
    EXPECT_EQ(*rest, stream) << "to the last bit, so the hub knows them for one";
  }
}

// At the edges of the signed range, and past it, on both roads alike.
TEST(TradeIdentity, OnlyExactIdsName) {
  struct Case {
    std::string_view id;
    std::int64_t want;
    bool text_only = false;  // a text that is no JSON number, so only where the id is written as a text
  };
  const Case cases[] = {
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775806", std::numeric_limits<std::int64_t>::max() - 1},
      {"1", 1},
      {"9223372036854775808", 0},
      {"18446744073709551615", 0},
      {"18446744073709551616", 0},
      {"136108764379348400430265987", 0},
      {"1.3700544510935929e+26", 0},
      {"1.5e3", 0},
      {"1234.0", 0},
      {"-5", 0},
      {"0", 0},
      {"12ab", 0, true},
      {"+77", 0, true},
      {" 77", 0, true},
      {"", 0, true},
  };
  for (const auto& shape : fakes::trade_shapes()) {
    if (trade_identity(shape.venue, shape.spot).kind != TradeIdKind::integer) {
      continue;
    }
    for (const auto& test : cases) {
      if (test.text_only && !id_quoted(shape)) {
        continue;
      }
      SCOPED_TRACE(fmt::format("{} id {}", shape_name(shape), test.id));
      const auto want = with_trade_id(shape.trade, test.want);
      const auto rest = fakes::rest_trades(shape, test.id);
      ASSERT_TRUE(rest) << rest.error();
      testing::expect_trades(*rest, {want});
      testing::expect_trades(fakes::stream_trades(shape, test.id), {want});
    }
  }
}

// A text id is its hash on both roads, whatever the text: digits past the signed range too.
TEST(TradeIdentity, TextIdsAreHashed) {
  for (const auto& shape : fakes::trade_shapes()) {
    if (trade_identity(shape.venue, shape.spot).kind != TradeIdKind::text) {
      continue;
    }
    for (const std::string_view id : {std::string_view("18446744073709551616"), shape.id, std::string_view("x")}) {
      SCOPED_TRACE(fmt::format("{} id {}", shape_name(shape), id));
      const auto want = with_trade_id(shape.trade, readers::text_trade_id(id));
      EXPECT_NE(want.id, 0);
      const auto rest = fakes::rest_trades(shape, id);
      ASSERT_TRUE(rest) << rest.error();
      testing::expect_trades(*rest, {want});
      testing::expect_trades(fakes::stream_trades(shape, id), {want});
    }
  }
}

}  // namespace
}  // namespace kestrune::adapters::trade_identity_test
