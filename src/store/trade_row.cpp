#include "store/trade_row.hpp"

#include <SQLiteCpp/Statement.h>

namespace kestrune::store {

void bind_trade_row(SQLite::Statement& insert, const types::Trade& trade) {
  insert.bind(1, trade.ts);
  insert.bind(2, static_cast<std::int32_t>(types::source_id(trade.venue, trade.spot)));
  insert.bindNoCopy(3, trade.symbol);
  insert.bind(4, trade.px);
  insert.bind(5, trade.sz);
  insert.bind(6, static_cast<std::int32_t>(trade.side ^ 1U));
  insert.bind(7, trade.id);
}

}  // namespace kestrune::store
