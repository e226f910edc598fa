#include "net/read_pace.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

using namespace std::chrono_literals;

TEST(ReadPace, HoldsOnlyASecondReadInOneSlotWithLittleWaiting) {
  const SteadyTime slot(10ms);  // a slot's start for a pace of 5 ms
  constexpr std::size_t backlog = 16 * 1024;
  struct Case {
    std::string_view name;
    Duration pace;
    std::optional<Duration> last_read;  // after the slot's start
    Duration now;                       // after the slot's start
    std::size_t queued_bytes;
    std::optional<Duration> held_until;
  };
  const Case cases[] = {
      {"first read", 5ms, std::nullopt, 1ms, 0, std::nullopt},
      {"read earlier in the slot", 5ms, 1ms, 4ms, 0, 5ms},
      {"read at the slot's start", 5ms, 0ms, 0ms, 0, 5ms},
      {"read in the slot before", 5ms, -1ms, 1ms, 0, std::nullopt},
      {"read at the next slot's start", 5ms, 4ms, 5ms, 0, std::nullopt},
      {"no pace", 0ms, 1ms, 2ms, 0, std::nullopt},
      {"a few frames waiting", 5ms, 1ms, 2ms, backlog - 1, 5ms},
      {"a backlog a read should take now", 5ms, 1ms, 2ms, backlog, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ReadPace pace(test.pace, backlog);
    if (test.last_read) {
      pace.read_at(slot + *test.last_read);
    }
    const auto held = pace.hold_until(slot + test.now, [&] { return test.queued_bytes; });
    ASSERT_EQ(held.has_value(), test.held_until.has_value());
    if (held) {
      EXPECT_EQ(*held, slot + *test.held_until);
    }
  }
}

}  // namespace
}  // namespace kestrune::net
