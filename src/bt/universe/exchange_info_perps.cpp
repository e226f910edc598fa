/*
 * Reads the exchange information in one pass: usdt_perpetual turns an element into a contract or
 * nothing, and what is left is sorted. A bad element is skipped, while a body without its symbols
 * array fails as a whole. An unreadable listing date does not drop a contract, it only leaves 0.
 */
#include "bt/universe/exchange_info_perps.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/object.hpp>

#include "types/json_read.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {
namespace {

bool text_is(const boost::json::object& element, std::string_view key, std::string_view want) {
  const auto* member = element.if_contains(key);
  return member != nullptr && member->is_string() && member->get_string() == want;
}

// The pointer leads into the element and holds only while the parsed body lives; null stands alike
// for a missing member and for one that is no text.
const boost::json::string* text_member(const boost::json::object& element, std::string_view key) {
  const auto* member = element.if_contains(key);
  return member != nullptr ? member->if_string() : nullptr;
}

std::int64_t listing_ms(const boost::json::object& element) {
  const auto* member = element.if_contains("onboardDate");
  if (member == nullptr) {
    return 0;
  }
  const auto ms = types::read_i64(*member);
  return ms ? *ms : 0;
}

std::optional<Perp> usdt_perpetual(const boost::json::value& element) {
  const auto* object = element.if_object();
  if (object == nullptr || !text_is(*object, "status", "TRADING") || !text_is(*object, "contractType", "PERPETUAL") ||
      !text_is(*object, "quoteAsset", "USDT")) {
    return std::nullopt;
  }
  const auto* symbol = text_member(*object, "symbol");
  const auto* base = text_member(*object, "baseAsset");
  if (symbol == nullptr || base == nullptr || !types::is_plain_symbol(*symbol)) {
    return std::nullopt;
  }
  return Perp{.symbol = std::string(*symbol), .base = std::string(*base), .onboard_ms = listing_ms(*object)};
}

}  // namespace

std::expected<std::vector<Perp>, std::string> perps_from_exchange_info(const boost::json::value& body) {
  const auto* object = body.if_object();
  const auto* symbols = object != nullptr ? object->if_contains("symbols") : nullptr;
  if (symbols == nullptr || !symbols->is_array()) {
    return std::unexpected(std::string("bad exchangeInfo"));
  }
  std::vector<Perp> perps;
  for (const auto& element : symbols->get_array()) {
    if (auto perp = usdt_perpetual(element)) {
      perps.push_back(std::move(*perp));
    }
  }
  // Fixes the order whatever order the exchange answers in; equal symbols keep their answer order.
  std::ranges::stable_sort(perps, {}, &Perp::symbol);
  return perps;
}

}  // namespace kestrune::bt
