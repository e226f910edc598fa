// Row readers of the replay database. A column of the wrong storage class throws, naming the column, so the
// whole query fails and no partial list is answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "bt/candles.hpp"

namespace SQLite {
class Statement;
}  // namespace SQLite

namespace kestrune::bt::db {

std::int64_t column_i64(SQLite::Statement& row, int column);                 // INTEGER only
double column_f64(SQLite::Statement& row, int column);                       // REAL, or INTEGER as a float
std::optional<double> column_optional_f64(SQLite::Statement& row, int column);  // NULL is absent
std::string column_text(SQLite::Statement& row, int column);                 // TEXT of valid UTF-8
bool column_flag(SQLite::Statement& row, int column);                        // INTEGER, true when not 0
std::optional<std::int64_t> column_optional_i64(SQLite::Statement& row, int column);  // NULL is absent
std::optional<std::string> column_optional_text(SQLite::Statement& row, int column);  // NULL is absent

// open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades.
Candle read_candle_row(SQLite::Statement& row);
// Every row of a bound query through read_candle_row.
std::vector<Candle> read_candle_rows(SQLite::Statement& query);
// The same ten fields as parameters first, first + 1, ….
void bind_candle(SQLite::Statement& statement, int first, const Candle& bar);
// A `candles_tf` row's key (symbol, source, tf) as parameters 1 to 3, then the bar from 4, and runs it.
void insert_tf_bar(SQLite::Statement& insert, std::string_view symbol, std::string_view source, std::int64_t tf_ms,
                   const Candle& bar);

// (time ms, value) of a cached chart array: elements that are not [number, number] are skipped; a time is
// truncated towards zero and clamped to the 64-bit range.
std::vector<std::pair<std::int64_t, double>> read_chart_points(const boost::json::array& points);

}  // namespace kestrune::bt::db
