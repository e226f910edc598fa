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

// ondemand_trade_id on a value that is not an integer id of 64 bits.
std::int64_t ondemand_trade_id_of_other_kinds(simdjson::ondemand::value& value, TradeIdKind kind);

// A row's id member as trade_id_of reads it on a parsed value. An integer id is read in one call here, where
// the caller's compiler sees it; a failed call leaves the value unread for the long way.
inline std::int64_t ondemand_trade_id(simdjson::ondemand::value& value, TradeIdKind kind) {
  std::int64_t integer = 0;
  if (kind == TradeIdKind::integer && value.get_int64().get(integer) == simdjson::SUCCESS) {
    return integer > 0 ? integer : 0;
  }
  return ondemand_trade_id_of_other_kinds(value, kind);
}

// Reads one member of a row into `trade` and `side` when the table names it; other members are left unread.
void read_word_side_member(simdjson::ondemand::raw_json_string key, simdjson::ondemand::value& value,
                           const TradeRowKeys& keys, types::Trade& trade, std::optional<std::uint8_t>& side);

// Appends the row as a trade like `base` when its side is exactly "buy" or "sell". False only when the row
// is not well-formed JSON.
bool read_word_side_row(simdjson::ondemand::object& row, const TradeRowKeys& keys, const types::Trade& base,
                        std::vector<types::Trade>& trades);

}  // namespace kestrune::adapters
