// The kline intervals of the candle store on every venue of the registry: each maps to the venue's own
// name of it, or fails before any request where the venue has no such bars, since bars of another length
// under the interval's name would be stored as that interval's for good.
#include "adapters/venue_registry.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"

namespace kestrune::adapters::venue_klines_test {
namespace {

using types::VenueId;

struct IntervalCase {
  VenueId venue;
  std::string_view interval;
  std::string_view query;  // what the request says of it; empty: the venue has no such bars
};

const IntervalCase interval_cases[] = {
    {VenueId::binance, "1m", "&interval=1m&"},   {VenueId::binance, "3d", "&interval=3d&"},
    {VenueId::binance, "1w", "&interval=1w&"},

    {VenueId::bybit, "1m", "&interval=1&"},      {VenueId::bybit, "3m", "&interval=3&"},
    {VenueId::bybit, "5m", "&interval=5&"},      {VenueId::bybit, "15m", "&interval=15&"},
    {VenueId::bybit, "30m", "&interval=30&"},    {VenueId::bybit, "1h", "&interval=60&"},
    {VenueId::bybit, "2h", "&interval=120&"},    {VenueId::bybit, "4h", "&interval=240&"},
    {VenueId::bybit, "6h", "&interval=360&"},    {VenueId::bybit, "12h", "&interval=720&"},
    {VenueId::bybit, "1d", "&interval=D&"},      {VenueId::bybit, "1w", "&interval=W&"},
    {VenueId::bybit, "8h", ""},                  {VenueId::bybit, "3d", ""},
    {VenueId::bybit, "", ""},                    {VenueId::bybit, "60", ""},

    {VenueId::okx, "1m", "&bar=1m&"},            {VenueId::okx, "3m", "&bar=3m&"},
    {VenueId::okx, "5m", "&bar=5m&"},            {VenueId::okx, "15m", "&bar=15m&"},
    {VenueId::okx, "30m", "&bar=30m&"},          {VenueId::okx, "1h", "&bar=1H&"},
    {VenueId::okx, "2h", "&bar=2H&"},            {VenueId::okx, "4h", "&bar=4H&"},
    // Bars of six hours and more are asked for on the UTC grid, as every other venue's open.
    {VenueId::okx, "6h", "&bar=6Hutc&"},         {VenueId::okx, "12h", "&bar=12Hutc&"},
    {VenueId::okx, "1d", "&bar=1Dutc&"},         {VenueId::okx, "3d", "&bar=3Dutc&"},
    {VenueId::okx, "1w", "&bar=1Wutc&"},         {VenueId::okx, "8h", ""},
    {VenueId::okx, "1M", ""},                    {VenueId::okx, "1H", ""},
};

TEST(VenueKlines, IntervalsMapOrFailBeforeAnyRequest) {
  for (const auto& test : interval_cases) {
    SCOPED_TRACE(fmt::format("{} {}", types::venue_name(test.venue), test.interval));
    const auto rest = std::make_shared<fakes::RecordingRest>();
    const auto adapter = adapter_for(venue_registry(rest), test.venue);
    const auto candles = testing::run(adapter->klines("BTCUSDT", std::string(test.interval), 0, 1));
    const auto requests = rest->requests();
    if (test.query.empty()) {
      EXPECT_EQ(candles.error(), fmt::format("{}: unsupported interval {}", types::venue_name(test.venue), test.interval));
      EXPECT_TRUE(requests.empty());
      continue;
    }
    EXPECT_TRUE(candles);
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.front().url.find(test.query), std::string::npos) << requests.front().url;
  }
}

// Venues without klines refuse every interval by name, before any request.
TEST(VenueKlines, VenuesWithoutKlinesRefuseBeforeAnyRequest) {
  const VenueId venues[] = {VenueId::bitget, VenueId::gate, VenueId::mexc, VenueId::htx, VenueId::kucoin};
  for (const auto venue : venues) {
    SCOPED_TRACE(types::venue_name(venue));
    const auto rest = std::make_shared<fakes::RecordingRest>();
    const auto adapter = adapter_for(venue_registry(rest), venue);
    for (const auto interval : {"1m", "1h", "8h", ""}) {
      EXPECT_EQ(testing::run(adapter->klines("BTCUSDT", interval, 0, 1)).error(),
                fmt::format("{} klines: not supported on this venue (TODO)", types::venue_name(venue)));
    }
    EXPECT_TRUE(rest->requests().empty());
  }
}

}  // namespace
}  // namespace kestrune::adapters::venue_klines_test
