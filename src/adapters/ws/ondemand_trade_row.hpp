// Stream rows of the venues that write the taker side in words, read in one pass by the venue's table of
// member names (trade_rows.hpp), exactly as word_side_trade reads a REST row.
// Included by .cpp files only: it brings in simdjson.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <simdjson.h>

#include "adapters/trade_rows.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// A row's id member as trade_id_of reads it on a parsed value.
std::int64_t ondemand_trade_id(simdjson::ondemand::value& value, TradeIdKind kind);

// Reads one member of a row into `trade` and `side` when the table names it; other members are left unread.
void read_word_side_member(simdjson::ondemand::raw_json_string key, simdjson::ondemand::value value,
                           const TradeRowKeys& keys, types::Trade& trade, std::optional<std::uint8_t>& side);

// Appends the row as a trade like `base` when its side is exactly "buy" or "sell". False only when the row
// is not well-formed JSON.
bool read_word_side_row(simdjson::ondemand::object row, const TradeRowKeys& keys, const types::Trade& base,
                        std::vector<types::Trade>& trades);

}  // namespace kestrune::adapters
