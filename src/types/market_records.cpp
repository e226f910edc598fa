/*
 * Turns market records into JSON, SymbolMeta also as text through JsonText, where the order of the
 * calls is the order of the members. The to_value methods build Boost.JSON objects instead and
 * pass each float through f64_value, so that a non-finite one becomes null, while integers and
 * texts go in unchanged. Both forms of SymbolMeta hold the same members, so a change to one has to
 * be made in the other and in script_type.
 */
#include "types/market_records.hpp"

#include "types/json_write.hpp"

namespace kestrune::types {

std::string SymbolMeta::to_json() const {
  JsonText out;
  out.begin_object()
      .key("symbol").str(symbol)
      .key("tick_size").f64(tick_size)
      .key("lot_size").f64(lot_size)
      .key("contract_size").f64(contract_size)
      .key("min_notional").f64(min_notional)
      .key("price_precision").u64(price_precision)
      .end_object();
  // Moves the text out of the builder, which is not used again.
  return out.take();
}

boost::json::value SymbolMeta::to_value() const {
  return boost::json::object{
      {"symbol", symbol},
      {"tick_size", f64_value(tick_size)},
      {"lot_size", f64_value(lot_size)},
      {"contract_size", f64_value(contract_size)},
      {"min_notional", f64_value(min_notional)},
      {"price_precision", price_precision},
  };
}

boost::json::value LiveCandle::to_value() const {
  return boost::json::object{
      {"t", t},
      {"o", f64_value(o)},
      {"h", f64_value(h)},
      {"l", f64_value(l)},
      {"c", f64_value(c)},
      {"v", f64_value(v)},
      {"tb", f64_value(tb)},
      {"sv", f64_value(sv)},
      {"stb", f64_value(stb)},
  };
}

boost::json::value OiPoint::to_value() const {
  return boost::json::object{
      {"ts", ts},
      {"exchange", venue_name(exchange)},
      {"symbol", symbol},
      {"usd", f64_value(usd)},
      {"base", f64_value(base)},
  };
}

// An absent prediction and a non-finite one both become null, so a reader of the object cannot
// tell them apart.
boost::json::value FundingPoint::to_value() const {
  return boost::json::object{
      {"ts", ts},
      {"exchange", venue_name(exchange)},
      {"symbol", symbol},
      {"rate", f64_value(rate)},
      {"next_ts", next_ts},
      {"predicted", predicted ? f64_value(*predicted) : boost::json::value(nullptr)},
      {"interval_h", f64_value(interval_h)},
      {"mark", f64_value(mark)},
      {"index", f64_value(index)},
  };
}

}  // namespace kestrune::types
