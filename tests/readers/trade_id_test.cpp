#include "readers/trade_id.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::readers {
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

// An id is taken only when it is exact: a float (HTX writes 1.37e+26 where an id stands), a number past the
// signed range or a text that is not plain digits gives 0, never a saturated value that all such trades
// would share.
TEST(IntegerTradeId, OnlyExactIdsCount) {
  struct Case {
    std::string_view json;
    std::int64_t want;
  };
  const Case cases[] = {
      {"1", 1},
      {"9007199254740993", 9007199254740993},  // past 2^53: a double would round it
      {"9223372036854775807", 9223372036854775807},
      {R"("9223372036854775807")", 9223372036854775807},
      {R"("10976028003549185")", 10976028003549185},
      {"9223372036854775808", 0},  // 2^63, one past the range
      {"18446744073709551615", 0},
      {R"("9223372036854775808")", 0},
      {"137005445109359286410323766", 0},  // read as a float
      {"1.3700544510935929e+26", 0},
      {"5.0", 0},
      {"1e3", 0},
      {"0", 0},
      {"-5", 0},
      {R"("-5")", 0},
      {R"("+5")", 0},
      {R"("12ab")", 0},
      {R"("0x1F")", 0},
      {R"(" 12")", 0},
      {R"("")", 0},
      {"null", 0},
      {"true", 0},
      {"[1]", 0},
      {R"({"id":1})", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.json);
    EXPECT_EQ(integer_trade_id(boost::json::parse(test.json)), test.want);
  }
  EXPECT_EQ(integer_trade_id(std::string_view("42")), 42);
  EXPECT_EQ(integer_trade_id(std::string_view("4 2")), 0);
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
}  // namespace kestrune::readers
