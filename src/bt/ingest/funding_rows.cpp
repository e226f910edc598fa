/*
 * Reads funding settlements strictly, one element at a time, and passes the first error up in
 * place of the rows. The time is checked before the rate, so an element with both wrong reports
 * its time.
 */
#include "bt/ingest/funding_rows.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

#include "readers/lenient_json.hpp"

namespace kestrune::bt {
namespace funding_rows {

// Boost.JSON keeps signed and unsigned integers as separate kinds, so both are tried. A fraction
// or exponent makes a double, which is refused: 1000 passes, 1000.0 does not.
std::optional<std::int64_t> whole_ms(const boost::json::value& member) {
  if (member.is_int64()) {
    return member.get_int64();
  }
  if (member.is_uint64() && member.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(member.get_uint64());
  }
  return std::nullopt;
}

}  // namespace funding_rows

std::expected<db::FundingSettlement, std::string> parse_funding_row(const boost::json::value& element) {
  const auto* row = element.if_object();
  const auto* time = row != nullptr ? row->if_contains("fundingTime") : nullptr;
  const auto ms = time != nullptr ? funding_rows::whole_ms(*time) : std::nullopt;
  if (!ms) {
    return std::unexpected(std::string("bad fundingTime"));
  }
  const auto* rate = row->if_contains("fundingRate");
  // A rate given as a JSON number is refused as well; only text is read.
  const auto* text = rate != nullptr ? rate->if_string() : nullptr;
  if (text == nullptr) {
    return std::unexpected(std::string("bad rate"));
  }
  if (text->empty()) {
    return std::unexpected(std::string("cannot parse float from empty string"));
  }
  // The standard reader also takes "nan(…)", which no exchange writes for a number.
  const std::string_view written = *text;
  // The parenthesis is ruled out before parsing, so such a text ends as an invalid literal.
  const auto value = written.contains('(') ? std::nullopt : readers::parse_decimal_f64(written);
  if (!value) {
    return std::unexpected(std::string("invalid float literal"));
  }
  return db::FundingSettlement{.funding_time = *ms, .rate = *value};
}

std::expected<std::vector<db::FundingSettlement>, std::string> collect_funding_rows(
    std::span<const boost::json::value> elements) {
  std::vector<db::FundingSettlement> rows;
  rows.reserve(elements.size());
  for (const auto& element : elements) {
    auto row = parse_funding_row(element);
    if (!row) {
      // Rows read so far are dropped, so the caller cannot store part of a page.
      return std::unexpected(std::move(row.error()));
    }
    rows.push_back(*row);
  }
  return rows;
}

}  // namespace kestrune::bt
