/*
 * Turns SQLite columns into typed optionals and steps through query results. The readers check the
 * stored type before converting, because SQLite's own getters would silently coerce a mismatched
 * value. The two step functions differ in whether a failure looks like the end of the rows or
 * comes back as text.
 */
#include "store/rows.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <string_view>

namespace kestrune::store {
namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // C0 and C1 are left out as leads because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      // After E0 a second byte below A0 would be overlong; after ED one above 9F would form a
      // surrogate.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
      // U+10FFFF.
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    // The index of the last byte must lie inside the text: E2 82 alone has size 2 and needs index
    // 2, so it fails.
    if (at + extra >= text.size()) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      // Only the byte right after the lead has a narrowed range; the others take 80 to BF.
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) {
        return false;
      }
    }
    at += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> read_integer(SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  if (value.getType() != SQLITE_INTEGER) {
    return std::nullopt;
  }
  return value.getInt64();
}

std::optional<double> read_real(SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  const int type = value.getType();
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
    return std::nullopt;
  }
  return value.getDouble();
}

// The outer optional tells whether the column could be read, the inner one whether it held a
// number. NULL gives a filled outer with an empty inner, so the row is kept.
std::optional<std::optional<double>> read_optional_real(SQLite::Statement& row, int column) {
  if (row.getColumn(column).getType() == SQLITE_NULL) {
    return std::optional<double>{};
  }
  if (auto value = read_real(row, column)) {
    return std::optional<double>{*value};
  }
  return std::nullopt;
}

std::optional<std::string> read_text(SQLite::Statement& row, int column) {
  const auto value = row.getColumn(column);
  if (value.getType() != SQLITE_TEXT) {
    return std::nullopt;
  }
  std::string text = value.getString();
  if (!valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<bool> read_flag(SQLite::Statement& row, int column) {
  const auto value = read_integer(row, column);
  if (!value) {
    return std::nullopt;
  }
  return *value != 0;
}

std::optional<types::VenueId> read_venue(SQLite::Statement& row, int column) {
  const auto value = read_integer(row, column);
  if (!value) {
    return std::nullopt;
  }
  // Higher bits are dropped before the lookup: 257 reads as 1, and -1 as 255.
  const auto low = static_cast<std::uint8_t>(*value & 0xff);
  return types::venue_at(low);
}

std::optional<std::pair<std::int64_t, std::int64_t>> read_integer_pair(SQLite::Statement& row) {
  const auto first = read_integer(row, 0);
  if (!first) {
    return std::nullopt;
  }
  const auto second = read_integer(row, 1);
  if (!second) {
    return std::nullopt;
  }
  return std::pair{*first, *second};
}

bool next_row(SQLite::Statement& query) {
  const int result = query.tryExecuteStep();
  if (result == SQLITE_ROW) {
    return true;
  }
  // Resetting at the end or on failure releases the statement's read snapshot without waiting for
  // its owner.
  query.tryReset();
  return false;
}

std::expected<bool, std::string> next_row_checked(SQLite::Statement& query) {
  const int result = query.tryExecuteStep();
  if (result == SQLITE_ROW) {
    return true;
  }
  if (result == SQLITE_DONE) {
    return false;
  }
  // SQLite may overwrite its error text on later calls, so it is copied before the reset.
  std::string message = query.getErrorMsg();
  query.tryReset();
  return std::unexpected(std::move(message));
}

}  // namespace kestrune::store
