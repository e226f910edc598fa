/*
 * Turns SQLite columns into C++ values with strict type checks, and moves candles into and out of
 * statements by position. The store readers answer an optional; column_or_throw makes an exception
 * of an empty one, and a surrounding guarded call turns that into its error text. read_candle_row
 * and bind_candle share one field order, so a change in one needs the same change in the other and
 * in the SQL used with them. Cached chart arrays are treated more gently: read_chart_points skips
 * bad elements instead of throwing.
 */
#include "bt/db/rows.hpp"

#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <stdexcept>

#include "store/rows.hpp"

namespace kestrune::bt::db {
namespace {

// An empty `read` means the wrong storage class. For column_optional_f64, T is itself an optional:
// there the outer one tells a wrong type, which throws, and the inner one tells NULL, which is
// returned.
template <typename T>
T column_or_throw(std::optional<T> read, SQLite::Statement& row, int column, const char* wanted) {
  if (!read) {
    throw std::runtime_error(fmt::format("column {} of the row is not {}", row.getColumnName(column), wanted));
  }
  return std::move(*read);
}

// A chart time: truncated towards zero, clamped in double first, as a cast out of range is undefined.
std::optional<std::int64_t> chart_point_time(const boost::json::value& number) {
  if (const auto* whole = number.if_int64()) {
    return *whole;
  }
  // Whole numbers above the signed range arrive as unsigned and are clamped to the largest signed
  // value.
  if (const auto* big = number.if_uint64()) {
    return *big > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(*big);
  }
  const auto* real = number.if_double();
  if (real == nullptr) {
    return std::nullopt;
  }
  // 2^63 is exact as a double, while the largest int64 is not and would round up to it; hence the
  // >= below. Within the range the cast drops the fraction: 1.9 gives 1 and -1.9 gives -1.
  constexpr double two_63 = 9223372036854775808.0;
  if (*real >= two_63) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (*real <= -two_63) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(*real);
}

}  // namespace

std::int64_t column_i64(SQLite::Statement& row, int column) {
  return column_or_throw(store::read_integer(row, column), row, column, "an integer");
}

double column_f64(SQLite::Statement& row, int column) {
  return column_or_throw(store::read_real(row, column), row, column, "a number");
}

std::optional<double> column_optional_f64(SQLite::Statement& row, int column) {
  return column_or_throw(store::read_optional_real(row, column), row, column, "a number or NULL");
}

std::string column_text(SQLite::Statement& row, int column) {
  return column_or_throw(store::read_text(row, column), row, column, "UTF-8 text");
}

bool column_flag(SQLite::Statement& row, int column) {
  return column_or_throw(store::read_flag(row, column), row, column, "an integer");
}

std::optional<std::int64_t> column_optional_i64(SQLite::Statement& row, int column) {
  // NULL is answered before the typed read, so what reaches column_or_throw must be an integer.
  if (row.isColumnNull(column)) {
    return std::nullopt;
  }
  return column_or_throw(store::read_integer(row, column), row, column, "an integer or NULL");
}

std::optional<std::string> column_optional_text(SQLite::Statement& row, int column) {
  if (row.isColumnNull(column)) {
    return std::nullopt;
  }
  return column_or_throw(store::read_text(row, column), row, column, "UTF-8 text or NULL");
}

Candle read_candle_row(SQLite::Statement& row) {
  return {.open_time = column_i64(row, 0),
          .o = column_f64(row, 1),
          .h = column_f64(row, 2),
          .l = column_f64(row, 3),
          .c = column_f64(row, 4),
          .volume = column_f64(row, 5),
          .quote_volume = column_f64(row, 6),
          .taker_buy_base = column_f64(row, 7),
          .taker_buy_quote = column_f64(row, 8),
          .trades = column_i64(row, 9)};
}

// The query must be bound and not yet stepped. One bad row throws, and the candles read before it
// are dropped.
std::vector<Candle> read_candle_rows(SQLite::Statement& query) {
  std::vector<Candle> candles;
  while (query.executeStep()) {
    candles.push_back(read_candle_row(query));
  }
  return candles;
}

// Fills ten consecutive parameters: with first = 4, open_time is parameter 4 and trades is 13.
void bind_candle(SQLite::Statement& statement, int first, const Candle& bar) {
  statement.bind(first, bar.open_time);
  statement.bind(first + 1, bar.o);
  statement.bind(first + 2, bar.h);
  statement.bind(first + 3, bar.l);
  statement.bind(first + 4, bar.c);
  statement.bind(first + 5, bar.volume);
  statement.bind(first + 6, bar.quote_volume);
  statement.bind(first + 7, bar.taker_buy_base);
  statement.bind(first + 8, bar.taker_buy_quote);
  statement.bind(first + 9, bar.trades);
}

void insert_tf_bar(SQLite::Statement& insert, std::string_view symbol, std::string_view source, std::int64_t tf_ms,
                   const Candle& bar) {
  // One prepared statement serves many bars; SQLite refuses new bindings on a statement that has
  // been stepped and not reset.
  insert.reset();
  insert.bind(1, std::string(symbol));
  insert.bind(2, std::string(source));
  insert.bind(3, tf_ms);
  bind_candle(insert, 4, bar);
  insert.exec();
}

std::vector<std::pair<std::int64_t, double>> read_chart_points(const boost::json::array& points) {
  std::vector<std::pair<std::int64_t, double>> out;
  for (const auto& element : points) {
    const auto* pair = element.if_array();
    // The size test comes before the index, so a short array is skipped, not read past its end.
    // Further elements are ignored: [1700.9, 2, 5] gives (1700, 2.0).
    if (pair == nullptr || pair->size() < 2 || !(*pair)[1].is_number()) {
      continue;
    }
    const auto time = chart_point_time((*pair)[0]);
    if (!time) {
      continue;
    }
    out.emplace_back(*time, (*pair)[1].to_number<double>());
  }
  return out;
}

}  // namespace kestrune::bt::db
