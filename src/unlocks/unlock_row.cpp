/*
 * Builds the JSON row for one unlock event. A futures contract matched to the coin supplies price
 * and symbol; without a match the event's own price is used and the symbol is empty. That one
 * price values both the whole unlock and each recipient's part, while the percentages of supply
 * and of insiders come from token amounts alone. A percentage whose base is missing is null rather
 * than zero.
 */
#include "unlocks/unlock_row.hpp"

#include <cmath>

#include <boost/json/array.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "net/endpoints.hpp"
#include "types/json_write.hpp"
#include "unlocks/emissions.hpp"

namespace kestrune::unlocks {
namespace {

// Both comparisons fail for zero and for NaN, so either gives null; 25 of 200 gives 12.5.
boost::json::value ratio_pct(double part, double whole) {
  if (!(whole > 0) && !(whole < 0)) {
    return nullptr;
  }
  return types::f64_value(part / whole * 100);
}

std::string row_url(const Event& event) {
  // This test must come before the manual one: document events are made by manual_to_event and
  // carry both flags.
  if (event.docs) {
    return event.src;
  }
  if (event.manual) {
    return {};
  }
  return defillama_unlock_url(event.slug);
}

}  // namespace

std::string defillama_unlock_url(std::string_view slug) {
  // pchars less "/" keeps the slug one segment; "?" and "#" are not pchars, so they are encoded too.
  auto segment = boost::urls::pchars - '/';
  return std::string(net::endpoint_base(net::Endpoint::defillama_site)) + "/unlocks/" +
         boost::urls::encode(slug, segment);
}

boost::json::object unlock_event_row(const Event& event, const PriceIndex& prices, std::optional<double> reference) {
  const auto match = find_futures_price(event.coin, event.price, prices);
  const double price = match ? match->price : event.price;
  double insider_tokens = 0;
  boost::json::array allocs;
  allocs.reserve(event.allocs.size());
  for (const auto& alloc : event.allocs) {
    // The share is later taken of event.tokens, not of the sum of allocs: 30 insiders and 10
    // privateSale tokens out of 100 give 40.
    if (alloc.cat == "privateSale" || alloc.cat == "insiders") {
      insider_tokens += alloc.tokens;
    }
    allocs.push_back(boost::json::object{{"to", alloc.to},
                                         {"cat", alloc.cat},
                                         {"cat_name", category_label(alloc.cat)},
                                         {"tokens", types::f64_value(alloc.tokens)},
                                         {"usd", types::f64_value(alloc.tokens * price)}});
  }
  boost::json::value since = nullptr;
  // Without a match there is no futures price to set against the reference, so the move stays
  // null. A reference of 2 and a price of 3 give 50.
  if (match && reference && *reference > 0) {
    since = types::f64_value((match->price / *reference - 1) * 100);
  }
  return boost::json::object{
      {"id", event.id},
      {"ts", event.ts},
      {"name", event.name},
      {"coin", event.coin},
      {"symbol", match ? match->symbol : std::string{}},
      {"tokens", types::f64_value(event.tokens)},
      {"price", types::f64_value(price)},
      {"usd", types::f64_value(price * event.tokens)},
      {"pct_circ", event.circ > 0 ? ratio_pct(event.tokens, event.circ) : boost::json::value(nullptr)},
      {"insider_pct", ratio_pct(insider_tokens, event.tokens)},
      {"allocs", std::move(allocs)},
      {"since_pct", std::move(since)},
      {"url", row_url(event)},
      {"slug", event.slug},
      {"manual", event.manual && !event.docs},
      {"docs", event.docs},
  };
}

}  // namespace kestrune::unlocks
