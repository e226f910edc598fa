#include "adapters/ws/ondemand_trade_row.hpp"

#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "types/checked_math.hpp"
#include "types/trade_id.hpp"

namespace kestrune::adapters {

void read_word_side_member(simdjson::ondemand::raw_json_string key, simdjson::ondemand::value value,
                           const TradeRowKeys& keys, types::Trade& trade, std::optional<std::uint8_t>& side) {
  if (key == keys.side) {
    side = ondemand_side(value, "buy", "sell");
  } else if (key == keys.price) {
    trade.px = ondemand_f64(value);
  } else if (key == keys.size) {
    trade.sz = ondemand_f64(value);
  } else if (key == keys.ts) {
    switch (keys.time) {
      case TradeTime::ms:
        trade.ts = ondemand_i64(value);
        break;
      case TradeTime::ms_float:
        trade.ts = types::saturating_cast<std::int64_t>(ondemand_f64(value));
        break;
      case TradeTime::ns:
        trade.ts = nanoseconds_to_ms(ondemand_i64(value), ondemand_f64(value));
        break;
    }
  } else if (key == keys.id) {
    trade.id =
        keys.text_id ? types::text_trade_id(ondemand_text(value).value_or(std::string_view{})) : ondemand_i64(value);
  }
}

bool read_word_side_row(simdjson::ondemand::object row, const TradeRowKeys& keys, const types::Trade& base,
                        std::vector<types::Trade>& trades) {
  types::Trade trade = base;
  std::optional<std::uint8_t> side;
  const bool whole =
      for_each_member(row, [&](simdjson::ondemand::raw_json_string key, simdjson::ondemand::value value) {
        read_word_side_member(key, value, keys, trade, side);
        return true;
      });
  if (whole && side) {
    trade.side = *side;
    trades.push_back(std::move(trade));
  }
  return whole;
}

}  // namespace kestrune::adapters
