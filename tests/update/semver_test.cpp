/*
 * Checks how version texts are parsed and how parsed versions rank. The parse table goes through
 * expect_read, which compares either the fields or the exact error text. The order test parses its
 * own lists with parse_version and expects every pair to rank as its positions do, so a list must
 * stay strictly rising when an entry is added.
 */
#include "update/semver.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "update/expect_read.hpp"

namespace kestrune::update {
namespace {

struct ParseCase {
  std::string_view name, text;
  std::optional<Version> want;
  std::string_view error;
};

// The number rows sit at the edges: 4294967296 is 2^32 and must fit, while 18446744073709551616 is
// 2^64, one more than 64 unsigned bits hold, and is refused with the same text as a non-number.
// Only the first hyphen starts the pre-release part, so "1.0.0-beta-2+x" gives the single
// identifier "beta-2".
const ParseCase parse_cases[] = {
    {"release", "0.2.2", Version{0, 2, 2, {}}, ""},
    {"pre_release", "1.0.0-rc.1", Version{1, 0, 0, {"rc", "1"}}, ""},
    // Build parts are read and dropped: they never change the order.
    {"build_dropped", "1.0.0+linux.7", Version{1, 0, 0, {}}, ""},
    {"pre_and_build", "1.0.0-beta-2+x", Version{1, 0, 0, {"beta-2"}}, ""},
    {"beyond_32_bits", "4294967296.0.0", Version{4294967296ULL, 0, 0, {}}, ""},
    {"two_parts", "1.0", std::nullopt, "version '1.0': expected major.minor.patch"},
    {"four_parts", "1.0.0.0", std::nullopt, "version '1.0.0.0': expected major.minor.patch"},
    {"empty", "", std::nullopt, "version '': expected major.minor.patch"},
    {"leading_zero", "01.0.0", std::nullopt, "version '01.0.0': major '01' is not a number without leading zeros"},
    {"letters", "1.x.0", std::nullopt, "version '1.x.0': minor 'x' is not a number without leading zeros"},
    {"v_prefix", "v1.0.0", std::nullopt, "version 'v1.0.0': major 'v1' is not a number without leading zeros"},
    {"overflow", "18446744073709551616.0.0", std::nullopt,
     "version '18446744073709551616.0.0': major '18446744073709551616' is not a number without leading zeros"},
    {"empty_pre", "1.0.0-", std::nullopt, "version '1.0.0-': the pre-release part is empty"},
    {"empty_pre_identifier", "1.0.0-rc..1", std::nullopt,
     "version '1.0.0-rc..1': the pre-release part needs identifiers of letters, digits and '-'"},
    {"numeric_pre_leading_zero", "1.0.0-01", std::nullopt,
     "version '1.0.0-01': pre-release identifier '01' is not a number without leading zeros"},
    {"bad_build", "1.0.0+a_b", std::nullopt,
     "version '1.0.0+a_b': the build part needs identifiers of letters, digits and '-'"},
};

TEST(ParseVersion, Table) {
  for (const auto& c : parse_cases) {
    SCOPED_TRACE(c.name);
    testing::expect_read(parse_version(c.text), c.want, c.error);
  }
}

// Each list is in strictly rising order, as semantic versioning ranks them.
const std::vector<std::vector<std::string_view>> rising_orders = {
    {"0.2.1", "0.2.2", "0.2.10", "0.3.0", "1.0.0", "10.0.0"},
    {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
     "1.0.0-rc.1", "1.0.0"},
    // Numeric identifiers rank below letters, and by value, not by text.
    {"1.0.0-2", "1.0.0-10", "1.0.0-a"},
    {"0.2.2-rc.1", "0.2.2", "0.2.3-alpha"},
};

TEST(CompareVersions, RisingOrdersAndBuildParts) {
  for (const auto& order : rising_orders) {
    for (std::size_t low = 0; low < order.size(); ++low) {
      for (std::size_t high = 0; high < order.size(); ++high) {
        SCOPED_TRACE(fmt::format("{} vs {}", order[low], order[high]));
        const auto left = parse_version(order[low]);
        const auto right = parse_version(order[high]);
        // This stops the whole test on a text that does not parse, because the next line
        // dereferences both results.
        ASSERT_TRUE(left && right);
        // Comparing the positions gives the expected answer: 0.2.2 at 1 against 0.2.10 at 2 must
        // be less, the swapped pair greater, and an entry against itself equal.
        EXPECT_EQ(compare_versions(*left, *right), low <=> high);
      }
    }
  }
  // Equality is checked apart from the lists, since two texts of equal rank cannot both stand in a
  // strictly rising one.
  EXPECT_EQ(compare_versions(*parse_version("0.3.0+build.9"), *parse_version("0.3.0")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace kestrune::update
