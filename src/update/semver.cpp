/*
 * Parses version text into numbers and pre-release identifiers and orders two such versions by
 * semantic versioning precedence. parse_version() cuts off the build part, then the pre-release
 * part, and reads what is left as three numbers. compare_versions() depends on the checks made
 * there, above all on numeric identifiers having no leading zeros.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

#include <fmt/format.h>

namespace kestrune::update {
namespace {

// True for empty text as well, so callers that must refuse an empty part test for it themselves.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, within 64 bits.
std::expected<std::uint64_t, std::string> read_number(std::string_view part, std::string_view what) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars() reports overflow, so 18446744073709551616 is refused and not wrapped. A lone "0"
  // passes, "01" does not.
  if (part.empty() || !all_digits(part) || ec != std::errc() || end != part.data() + part.size() ||
      (part.size() > 1 && part.front() == '0')) {
    return std::unexpected(fmt::format("{} '{}' is not a number without leading zeros", what, part));
  }
  return value;
}

// Keeps empty parts so that callers can refuse them: "1..2" gives "1", "" and "2", and empty text
// gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(dot + 1);
  }
}

// Numbers are compared as text, with no limit on their size: "9" is below "10" by length, "10"
// below "11" by characters. A number ranks below an identifier with letters, and two of the latter
// compare character by character.
std::strong_ordering compare_identifiers(std::string_view left, std::string_view right) {
  const bool left_number = all_digits(left);
  const bool right_number = all_digits(right);
  if (left_number && right_number) {
    // Without leading zeros the longer number is the larger one.
    if (left.size() != right.size()) {
      return left.size() <=> right.size();
    }
    return left.compare(right) <=> 0;
  }
  if (left_number != right_number) {
    return left_number ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return left.compare(right) <=> 0;
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  const auto fail = [text](std::string_view why) {
    return std::unexpected(fmt::format("version '{}': {}", text, why));
  };
  // The build part goes first because it may itself contain '-': in "1.2.3+a-b" there is no
  // pre-release.
  std::string_view rest = text.substr(0, text.find('+'));
  if (rest.size() < text.size()) {
    const auto build = text.substr(rest.size() + 1);
    // Build identifiers are checked and then dropped, so 1.2.3+a and 1.2.3+b compare as equal.
    for (const auto part : split_dots(build)) {
      if (part.empty() || !identifier_chars(part)) {
        return fail("the build part needs identifiers of letters, digits and '-'");
      }
    }
  }
  std::string_view pre;
  // Only the first '-' separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // pre-release "x-y".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (pre.empty()) {
      return fail("the pre-release part is empty");
    }
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) {
    return fail("expected major.minor.patch");
  }
  Version version;
  // Both arrays run parallel to `core`, whose size was just fixed at 3; the loop bound depends on
  // that.
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  for (std::size_t index = 0; index < core.size(); ++index) {
    auto number = read_number(core[index], names[index]);
    if (!number) {
      return fail(number.error());
    }
    *fields[index] = *number;
  }
  if (!pre.empty()) {
    for (const auto part : split_dots(pre)) {
      if (part.empty() || !identifier_chars(part)) {
        return fail("the pre-release part needs identifiers of letters, digits and '-'");
      }
      // Only all-digit identifiers face the number rules: "rc.01" is refused, while "0a" passes as
      // text.
      if (all_digits(part)) {
        if (auto number = read_number(part, "pre-release identifier"); !number) {
          return fail(number.error());
        }
      }
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering compare_versions(const Version& left, const Version& right) {
  // Compares major, then minor, then patch as numbers, so 1.10.0 is above 1.9.3.
  if (const auto core = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
      core != 0) {
    return core;
  }
  if (left.pre_release.empty() != right.pre_release.empty()) {
    // A release is above every pre-release of itself.
    return left.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto shared = std::min(left.pre_release.size(), right.pre_release.size());
  for (std::size_t index = 0; index < shared; ++index) {
    if (const auto order = compare_identifiers(left.pre_release[index], right.pre_release[index]); order != 0) {
      return order;
    }
  }
  // With all shared identifiers equal, the longer list wins: 1.0.0-rc is below 1.0.0-rc.1. Two
  // empty lists compare as equal.
  return left.pre_release.size() <=> right.pre_release.size();
}

}  // namespace kestrune::update
