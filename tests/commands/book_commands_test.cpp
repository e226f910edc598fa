// The order-book poll through the real command table: each key reaches its argument, the body's refusal comes
// back as it is, and bad arguments are turned away before any book exists.
#include "commands/book_commands.hpp"

#include <limits>
#include <mutex>

#include "book/book_state.hpp"
#include "commands/hub_commands.hpp"
#include "hub/hub.hpp"

namespace kestrune::commands {
namespace {

using boost::json::object;
using testing::HubCommands;

class BookCommands : public HubCommands {
protected:
  // A synced book of the watched symbol (tick 0.5, heat buckets of 4 ticks over ±10 %) that counts as having
  // its depth task, so polls touch only what the test set up and nothing reaches the network.
  void hold_book() {
    watch("BTCUSDT");
    auto book = rig.hub().books().find_or_create("BTCUSDT");
    std::lock_guard lock(book->mutex);
    book->running = true;
    book->synced = true;
    book->tick = 0.5;
    book->bucket_ticks = 4;
    book->range_frac = 0.1;
    book->bids = {{199, 2}, {200, 1.5}};
    book->asks = {{202, 3}};
    book->history = {{.levels = {{.bucket = 49, .bid = 1}}, .t = 100, .mid = 100},
                     {.levels = {{.bucket = 50, .ask = 2}}, .t = 200, .mid = 100.5}};
  }
  static object poll(std::int64_t since, std::uint64_t live_levels, boost::json::value live_bucket) {
    object payload{{"symbol", "BTCUSDT"}, {"bucketTicks", 4}, {"rangePct", 0.5}, {"since", since},
                   {"liveLevels", live_levels}};
    if (!live_bucket.is_string()) {
      payload["liveBucket"] = live_bucket;
    }
    return payload;
  }
};

TEST_F(BookCommands, EachKeyReachesThePoll) {
  hold_book();
  // rangePct 0.5 is clamped to the 0.1 already in use, so the history stays; since 100 leaves the newer
  // snapshot; liveLevels 1 keeps the best bucket of each side, in buckets of liveBucket 2 ticks.
  EXPECT_EQ(call("book_poll", poll(100, 1, 2)),
            R"({"bucket":4,"live":{"asks":[[101,3.0]],"bids":[[100,1.5]]},"live_bucket":2,"mid":100.5,)"
            R"("snaps":[{"l":[[50,0.0,2.0]],"m":100.5,"t":200}],"synced":true,"tick":0.5})");
  struct Case {
    const char* name;
    boost::json::value live_bucket;  // a string: the key is left out
    std::int64_t want_width;
  };
  const Case cases[] = {
      {"absent: the heat width", "absent", 4},
      {"null reads as absent", nullptr, 4},
      {"zero counts as one tick", 0, 1},
      {"negative counts as one tick", -3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = value("book_poll", poll(200, 1, c.live_bucket));
    EXPECT_EQ(reply.at("live_bucket"), c.want_width);
    EXPECT_EQ(reply.at("snaps"), boost::json::array{});
  }
  // The largest count a caller can send lists what the book has and no more.
  const auto all = value("book_poll", poll(0, std::numeric_limits<std::uint64_t>::max(), 1));
  EXPECT_EQ(all.at("live").at("bids").as_array().size(), 2U);
  EXPECT_EQ(all.at("snaps").as_array().size(), 2U);
  EXPECT_FALSE(value("book_poll", poll(0, 0, 1)).as_object().contains("live"));
}

TEST_F(BookCommands, SymbolsWithoutATickSizeAreRefusedWithoutABook) {
  watch("BTCUSDT");
  const std::string symbols[] = {"XUSDT", "btcusdt", "BTC&x", "../", "", std::string(1000, 'A')};
  for (const auto& symbol : symbols) {
    SCOPED_TRACE(symbol.substr(0, 10));
    auto payload = poll(0, 10, 1);
    payload["symbol"] = symbol;
    EXPECT_EQ(call("book_poll", payload), fmt::format("error: {}: no tick size", symbol));
  }
  EXPECT_EQ(rig.hub().books().size(), 0U);
}

TEST_F(BookCommands, BadArgumentsGiveTheirTexts) {
  hold_book();
  struct Case {
    const char* name;
    const char* key;
    boost::json::value given;  // null: the key is left out
    const char* reason;
  };
  const Case cases[] = {
      {"symbol missing", "symbol", nullptr, "command book_poll missing required key symbol"},
      {"symbol a number", "symbol", 5, "invalid type: integer `5`, expected a string"},
      {"bucketTicks a fraction", "bucketTicks", 2.5, "invalid type: floating point `2.5`, expected i64"},
      {"bucketTicks missing", "bucketTicks", nullptr, "command book_poll missing required key bucketTicks"},
      {"rangePct text", "rangePct", "0.01", "invalid type: string \"0.01\", expected f64"},
      {"since a list", "since", boost::json::array{1}, "invalid type: sequence, expected i64"},
      {"liveLevels negative", "liveLevels", -1, "invalid value: integer `-1`, expected u64"},
      {"liveLevels a fraction", "liveLevels", 1.5, "invalid type: floating point `1.5`, expected u64"},
      {"liveLevels missing", "liveLevels", nullptr, "command book_poll missing required key liveLevels"},
      {"liveBucket text", "liveBucket", "2", "invalid type: string \"2\", expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto payload = poll(0, 10, 1);
    if (c.given.is_null()) {
      payload.erase(c.key);
    } else {
      payload[c.key] = c.given;
    }
    EXPECT_EQ(call("book_poll", payload),
              fmt::format("error: invalid args `{}` for command `book_poll`: {}", c.key, c.reason));
  }
  // Nothing the refused calls carried reached the book.
  auto book = rig.hub().books().find("BTCUSDT");
  std::lock_guard lock(book->mutex);
  EXPECT_EQ(book->bucket_ticks, 4);
  EXPECT_EQ(book->history.size(), 2U);
  EXPECT_EQ(rig.hub().books().size(), 1U);
}

}  // namespace
}  // namespace kestrune::commands
