/*
 * Checks how a console filter text is read and which records it then lets through, by level and
 * target. One parse gives both the filter and the list of directives it could not read; the table
 * test asks the filter about single records, and the second test looks at the rejected ones.
 */
#include "app/log/console_filter.hpp"

#include <gtest/gtest.h>

namespace kestrune::app::log {
namespace {

TEST(ConsoleFilter, MostSpecificPrefixDecides) {
  struct Case {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool passes;
  };
  // A target's directive also covers the targets below it, and the longest match wins wherever it
  // stands: in the last row kbw_lib keeps debug although "off" comes later.
  const Case cases[] = {
      {"", Level::info, "kbw_lib", true},  // unset: information and above
      {"", Level::debug, "kbw_lib", false},
      {"debug", Level::debug, "webkit", true},
      {"warn", Level::info, "kbw_lib", false},
      {"warning", Level::warn, "kbw_lib", true},
      {"info,kbw_lib::hub=trace", Level::trace, "kbw_lib::hub::ingest", true},
      {"info,kbw_lib::hub=trace", Level::debug, "kbw_lib::wipe", false},
      {"trace,kbw_lib=off", Level::error, "kbw_lib::hub", false},
      {"kbw_lib=debug", Level::debug, "kbw_lib::hub", true},
      {"kbw_lib=debug", Level::warn, "webkit", false},  // no directive matches: only errors
      {"kbw_lib=debug", Level::error, "webkit", true},
      {"err", Level::warn, "kbw_lib", false},
      {"critical", Level::error, "kbw_lib", true},
      {"debug,info", Level::debug, "kbw_lib", false},  // a later default replaces the earlier
      {" kbw_lib = debug , off ", Level::debug, "kbw_lib", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("'{}' {}", c.filter, c.target));
    auto parsed = ConsoleFilter::parse(c.filter);
    EXPECT_TRUE(parsed.rejected.empty());
    EXPECT_EQ(parsed.filter.passes(c.level, c.target), c.passes);
  }
}

TEST(ConsoleFilter, UnreadableDirectivesAreSkippedAndNamed) {
  // "loud" is no level and "=info" names no target, while the valid directive between them still
  // applies.
  auto parsed = ConsoleFilter::parse("loud,kbw_lib=debug,=info");
  ASSERT_EQ(parsed.rejected.size(), 2U);
  EXPECT_EQ(parsed.rejected[0],
            "'loud' (expected a level or target=level; levels: trace, debug, info, warn, error, critical, off)");
  // Eight characters cover the quoted directive and the space after it.
  EXPECT_EQ(parsed.rejected[1].substr(0, 8), "'=info' ");
  EXPECT_TRUE(parsed.filter.passes(Level::debug, "kbw_lib"));
}

}  // namespace
}  // namespace kestrune::app::log
