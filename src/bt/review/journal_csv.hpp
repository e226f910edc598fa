// The journal as two CSV files for a spreadsheet: one line per trade, one per session. The layout is read by
// other tools, so headers, column order and cell texts are fixed: UTF-8, commas, a line feed after every line.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "bt/journal/journal.hpp"

namespace kestrune::bt {

// In the order given (the journal's, oldest first). Cannot fail.
std::string export_trades_csv(std::span<const db::JournalTrade> trades);
// Every session row by id; a row that does not read fails the whole text with the database's error.
std::expected<std::string, std::string> export_sessions_csv(db::Connection& conn);

}  // namespace kestrune::bt
