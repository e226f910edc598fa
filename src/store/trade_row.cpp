/*
 * Binds one trade to its seven placeholders in an insert, encoding source and side the way
 * trade_queries.cpp decodes them.
 */
#include "store/trade_row.hpp"

#include <SQLiteCpp/Statement.h>

namespace kestrune::store {
namespace {

constexpr int columns = 7;

}  // namespace

void bind_trade_row(SQLite::Statement& insert, const types::Trade& trade, int row) {
  // SQLite numbers placeholders from 1, so row 2 fills 15 to 21.
  const int first = row * columns;
  insert.bind(first + 1, trade.ts);
  insert.bind(first + 2, static_cast<std::int32_t>(types::source_id(trade.venue, trade.spot)));
  insert.bindNoCopy(first + 3, trade.symbol);
  insert.bind(first + 4, trade.px);
  insert.bind(first + 5, trade.sz);
  insert.bind(first + 6, static_cast<std::int32_t>(trade.side ^ 1U));
  insert.bind(first + 7, trade.id);
}

}  // namespace kestrune::store
