/*
 * Turns the emissions document into one list of events in time order. parse_emissions reads the
 * facts shared by an item's events once, and append_item_events copies them into each event that
 * falls in the time window and unlocks something. The small readers answer a missing or wrongly
 * typed member with null, empty text or 0, so one odd item does not end the parse. Times arrive in
 * seconds and are compared and stored in milliseconds.
 */
#include "unlocks/emissions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "types/checked_math.hpp"
#include "types/unicode_case.hpp"
#include "types/white_space.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> category_labels{{
    {"farming", "Rewards"},
    {"staking", "Staking"},
    {"airdrop", "Airdrop"},
    {"insiders", "Team & insiders"},
    {"ecosystem", "Ecosystem"},
    {"liquidity", "Liquidity"},
    {"publicSale", "Public sale"},
    {"privateSale", "Investors"},
    {"noncirculating", "Treasury / reserve"},
}};

// The parser keeps integers and fractions as different kinds, so each is tried. A number written
// as text, like "5", is not accepted.
std::optional<double> number_of(const boost::json::value* value) {
  if (!value) {
    return std::nullopt;
  }
  if (value->is_int64()) {
    return static_cast<double>(value->get_int64());
  }
  if (value->is_uint64()) {
    return static_cast<double>(value->get_uint64());
  }
  if (value->is_double()) {
    return value->get_double();
  }
  return std::nullopt;
}

// Keeps NaN and infinity out of price and circ, where 0 stands for unknown as well.
double finite_or_zero(std::optional<double> number) { return number && std::isfinite(*number) ? *number : 0.0; }

std::string text_of(const boost::json::value* value) {
  if (value && value->is_string()) {
    return std::string(value->get_string());
  }
  return {};
}

// Gives null for a value that is no object as well as for an absent key, so callers need no type
// check first. The pointer leads into the value and lives no longer than it.
const boost::json::value* member(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  return object ? object->if_contains(key) : nullptr;
}

// Only the first "tokenPrice" entry is used, here and in item_price, so symbol and price belong
// together. " arb " becomes "ARB"; an empty result makes parse_emissions drop the item.
std::string item_symbol(const boost::json::value& item) {
  const auto* prices = member(item, "tokenPrice");
  if (!prices || !prices->is_array() || prices->get_array().empty()) {
    return {};
  }
  const auto* symbol = member(prices->get_array().front(), "symbol");
  if (!symbol || !symbol->is_string()) {
    return {};
  }
  const auto trimmed = types::trim_white_space(std::string_view(symbol->get_string()));
  return trimmed.empty() ? std::string{} : types::unicode_upper(trimmed);
}

double item_price(const boost::json::value& item) {
  const auto* prices = member(item, "tokenPrice");
  if (!prices || !prices->is_array() || prices->get_array().empty()) {
    return 0;
  }
  return finite_or_zero(number_of(member(prices->get_array().front(), "price")));
}

// The event list: an array, or a text holding one; nullopt when the item has neither.
std::optional<boost::json::array> event_list(const boost::json::value& item) {
  const auto* events = member(item, "unlockEvents");
  if (!events) {
    return std::nullopt;
  }
  if (events->is_array()) {
    return events->get_array();
  }
  if (!events->is_string()) {
    return std::nullopt;
  }
  boost::system::error_code error;
  auto parsed = boost::json::parse(std::string_view(events->get_string()), error);
  // Broken text counts as a list without events; like nullopt, it adds nothing to the result.
  if (error || !parsed.is_array()) {
    return boost::json::array{};
  }
  return std::move(parsed.get_array());
}

// Whole seconds of "timestamp": integers as they are, other numbers truncated and held in range; else 0.
std::int64_t timestamp_seconds(const boost::json::value& event) {
  const auto* stamp = member(event, "timestamp");
  if (!stamp) {
    return 0;
  }
  if (stamp->is_int64()) {
    return stamp->get_int64();
  }
  // The parser uses the unsigned kind only for integers above the signed range, so the maximum is
  // the held value. seconds_to_ms then refuses it and the event is dropped.
  if (stamp->is_uint64()) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (stamp->is_double()) {
    return types::saturating_cast<std::int64_t>(stamp->get_double());
  }
  return 0;
}

// Checks before multiplying, because signed overflow is undefined. The limit is 9223372036854775
// seconds either way; 1700000000 gives 1700000000000.
std::optional<std::int64_t> seconds_to_ms(std::int64_t seconds) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (seconds > limit || seconds < -limit) {
    return std::nullopt;
  }
  return seconds * 1000;
}

struct ItemFacts {
  std::string symbol;
  std::string name;
  std::string gecko;
  std::string slug;
  double price = 0;
  double circ = 0;
};

void append_item_events(const ItemFacts& facts, const boost::json::array& events, std::int64_t from_ms,
                        std::int64_t to_ms, std::vector<Event>& out) {
  for (const auto& element : events) {
    const auto seconds = timestamp_seconds(element);
    const auto ts = seconds_to_ms(seconds);
    // Both ends of the window are included.
    if (!ts || *ts < from_ms || *ts > to_ms) {
      continue;
    }
    Event event;
    // Only cliff allocations count, and the total is the sum of those kept: amounts of 100, 50 and
    // 0 give 150 tokens and two allocs. An event without any stays at 0 and is dropped below.
    if (const auto* cliffs = member(element, "cliffAllocations"); cliffs && cliffs->is_array()) {
      for (const auto& cliff : cliffs->get_array()) {
        if (auto alloc = parse_unlock_allocation(cliff)) {
          event.tokens += alloc->tokens;
          event.allocs.push_back(std::move(*alloc));
        }
      }
    }
    // Each amount is finite, but their sum can still overflow to infinity.
    if (!(event.tokens > 0) || !std::isfinite(event.tokens)) {
      continue;
    }
    // Built from slug and seconds, for example "abc:1700000000", so the id stays the same from one
    // download to the next as long as both do.
    event.id = fmt::format("{}:{}", facts.slug, seconds);
    event.ts = *ts;
    event.name = facts.name;
    event.coin = facts.symbol;
    event.gecko = facts.gecko;
    event.slug = facts.slug;
    event.price = facts.price;
    event.circ = facts.circ;
    out.push_back(std::move(event));
  }
}

}  // namespace

// The amount decides: missing, zero, negative or non-finite gives nullopt. Recipient and category
// may be absent and become empty text; the category stays the raw key, which category_label can
// translate.
std::optional<Alloc> parse_unlock_allocation(const boost::json::value& value) {
  const auto amount = number_of(member(value, "amount"));
  if (!amount || !std::isfinite(*amount) || !(*amount > 0)) {
    return std::nullopt;
  }
  return Alloc{.to = text_of(member(value, "recipient")), .cat = text_of(member(value, "category")), .tokens = *amount};
}

std::vector<Event> parse_emissions(const boost::json::value& document, std::int64_t from_ms, std::int64_t to_ms) {
  std::vector<Event> out;
  const auto* data = member(document, "data");
  if (!data || !data->is_array()) {
    return out;
  }
  for (const auto& item : data->get_array()) {
    const auto events = event_list(item);
    if (!events) {
      continue;
    }
    ItemFacts facts{.symbol = item_symbol(item)};
    const auto* slug = member(item, "protocolSlug");
    // Symbol and slug are required because events are named by them. A missing name only falls
    // back to the symbol.
    if (facts.symbol.empty() || !slug || !slug->is_string() || slug->get_string().empty()) {
      continue;
    }
    facts.slug = std::string(slug->get_string());
    const auto* name = member(item, "name");
    facts.name = name && name->is_string() ? std::string(name->get_string()) : facts.symbol;
    facts.gecko = text_of(member(item, "gecko_id"));
    facts.price = item_price(item);
    facts.circ = finite_or_zero(number_of(member(item, "circSupply")));
    append_item_events(facts, *events, from_ms, to_ms, out);
  }
  // The stable sort leaves events with equal times in document order, so the same document gives
  // the same list.
  std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) { return a.ts < b.ts; });
  return out;
}

// The match is exact: "publicSale" gives "Public sale", "publicsale" gives empty text, which tells
// the caller the category is not listed.
std::string_view category_label(std::string_view category) {
  for (const auto& [key, label] : category_labels) {
    if (key == category) {
      return label;
    }
  }
  return {};
}

}  // namespace kestrune::unlocks
