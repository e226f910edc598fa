// How a trade is laid out in the trades and bigtrades tables, for every place that writes one.
#pragma once

#include "types/trade.hpp"

namespace SQLite {
class Statement;
}

namespace kestrune::store {

// The insert statement names (ts,src,sym,px,sz,side,id) in that order; row counts rows from 0 in a statement
// that inserts several. The symbol is bound without a copy, so the trade must outlive the step. The table keeps
// the side flipped (1 the taker bought).
void bind_trade_row(SQLite::Statement& insert, const types::Trade& trade, int row = 0);

}  // namespace kestrune::store
