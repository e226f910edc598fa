/*
 * Turns one message of the liquidation stream into a liquidation record, or into nothing when the
 * symbol, price or quantity is unusable. The order is unwrapped from "data" and then "o", and each
 * figure is taken from a preferred member with a fallback. The receive time passed in stands in
 * for an unusable trade time.
 */
#include "adapters/liquidation_feed.hpp"

#include <system_error>

#include <boost/json/parse.hpp>

#include "adapters/binance/binance_stream.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// The value at `key`, or 0 when it does not read as a number above 0.
double positive_or_zero(const boost::json::value& order, std::string_view key) {
  const double value = readers::json_f64(order, key);
  return value > 0 ? value : 0;
}

std::string text_or_empty(const boost::json::object& order, std::string_view key) {
  const auto* value = order.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

}  // namespace

std::string liquidation_stream_url() { return binance_liquidation_stream_url(); }

std::optional<Liquidation> read_liquidation_frame(std::string_view frame, std::int64_t now_ms) {
  std::error_code parse_error;
  const auto root = boost::json::parse(frame, parse_error);
  if (parse_error || !root.is_object()) {
    return std::nullopt;
  }
  const auto* data = root.get_object().if_contains("data");
  const auto* order = data != nullptr && data->is_object() ? data->get_object().if_contains("o") : nullptr;
  if (order == nullptr || !order->is_object()) {
    return std::nullopt;
  }
  Liquidation out;
  out.symbol = text_or_empty(order->get_object(), "s");
  const double average = positive_or_zero(*order, "ap");
  // With "ap" at 0 and "p" at 99.5 the price is 99.5; a positive "ap" wins over "p".
  out.px = average > 0 ? average : readers::json_f64(*order, "p");
  const double filled = positive_or_zero(*order, "z");
  out.qty = filled > 0 ? filled : readers::json_f64(*order, "q");
  // Written as !(x > 0) so that a NaN is rejected too.
  if (out.symbol.empty() || !(out.px > 0) || !(out.qty > 0)) {
    return std::nullopt;
  }
  const std::int64_t trade_ms = readers::json_i64(*order, "T");
  out.ts = trade_ms < 1 ? now_ms : trade_ms;
  // Only the exact text "SELL" gives 1; a missing or different side gives 0.
  out.side = text_or_empty(order->get_object(), "S") == "SELL" ? 1 : 0;
  return out;
}

}  // namespace kestrune::adapters
