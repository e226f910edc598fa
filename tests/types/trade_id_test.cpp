#include "types/trade_id.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

constexpr std::int64_t empty_hash = 7347990519673328018;

TEST(TradeIdHash, KnownValues) {
  EXPECT_EQ(trade_id_hash(std::string_view("")), empty_hash);
  EXPECT_EQ(trade_id_hash(std::string_view("a")), 6319093600277820998);
  EXPECT_EQ(trade_id_hash(boost::json::value("a")), 6319093600277820998);
  EXPECT_EQ(trade_id_hash(std::string_view("\xff")), 6319176063649936823);  // the byte is taken unsigned
}

TEST(TradeIdHash, NonTextHashesAsEmpty) {
  for (const auto* input : {"5", "null", "true", "[\"a\"]", "{\"a\":1}", "1.5"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(trade_id_hash(boost::json::parse(input)), empty_hash);
  }
}

// A trade without an identifier gets 0, never the empty text's hash, which would make it a duplicate of
// every other trade without one.
TEST(TextTradeId, NoIdentifierIsZero) {
  for (const auto* input : {R"("")", "5", "null", "true", R"(["a"])", R"({"a":1})"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(text_trade_id(boost::json::parse(input)), 0);
  }
  EXPECT_EQ(text_trade_id(std::string_view("")), 0);
  EXPECT_EQ(text_trade_id(boost::json::value("a")), trade_id_hash(std::string_view("a")));
  EXPECT_EQ(text_trade_id(std::string_view("a")), 6319093600277820998);
}

// Ids must be stable, never negative, and tell close texts apart.
TEST(TradeIdHash, StableNonNegativeAndDistinct) {
  const std::string_view ids[] = {"b", "ab", "ba", "1700000000-1", "1700000000-2", "\xff", "\xfe"};
  std::vector<std::int64_t> seen;
  for (const auto id : ids) {
    const auto hash = trade_id_hash(id);
    EXPECT_GE(hash, 0);
    EXPECT_EQ(hash, trade_id_hash(std::string(id)));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), hash), 0) << id;
    seen.push_back(hash);
  }
}

}  // namespace
}  // namespace kestrune::types
