/*
 * Sorts a transfer into a kind from its two addresses and the exchange side known for each, and
 * reads addresses, quantities and block limits out of text sent by a node. The kind comes from a
 * ladder of tests where the first match wins, so mints and burns are settled before an exchange
 * side is looked at. transfer_weight relies on topic_to_address to find the zero and dead
 * addresses in a log's topics. Nothing is kept between calls.
 */
#include "onchain/transfer_class.hpp"

#include <algorithm>
#include <initializer_list>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "net/ascii.hpp"
#include "types/hex_digit.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::string_view hex_prefix = "0x";
constexpr std::size_t address_digits = 40;

// Strips repeated prefixes, so "0x0x1f" gives "1f". Only a lower-case "0x" is taken off.
std::string_view without_hex_prefixes(std::string_view text) {
  while (text.starts_with(hex_prefix)) {
    text.remove_prefix(hex_prefix.size());
  }
  return text;
}

bool same_exchange(std::string_view a, std::string_view b) { return net::lower_ascii(a) == net::lower_ascii(b); }

// A topic that is absent or not a string matches nothing, so such a log keeps its ordinary weight.
bool topic_is(const boost::json::array& topics, std::size_t index, std::initializer_list<std::string_view> addresses) {
  if (topics.size() <= index || !topics[index].is_string()) {
    return false;
  }
  const auto address = topic_to_address(topics[index].get_string());
  for (const auto wanted : addresses) {
    if (address == wanted) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view classify_transfer(std::string_view from, std::string_view to, const std::optional<ExchangeSide>& from_side,
                                   const std::optional<ExchangeSide>& to_side) {
  if (from == zero_address) {
    return "mint";
  }
  // The dead address counts only as a recipient; a transfer out of it is judged by its sides like
  // any other.
  if (to == zero_address || to == dead_address) {
    return "burn";
  }
  if (!from_side) {
    if (!to_side) {
      return "wallet";
    }
    // With no exchange on the sending side, every tier but "cold" makes a deposit, an empty one
    // included.
    return to_side->tier == "cold" ? "to_cold" : "deposit";
  }
  if (!to_side) {
    return "withdrawal";
  }
  if (!same_exchange(from_side->exchange, to_side->exchange)) {
    return "ex_to_ex";
  }
  // Both sides are now the same exchange. Only cold to hot and hot to cold have names of their
  // own; cold to cold, or a tier that is neither, falls through to "internal".
  if (from_side->tier == "cold" && to_side->tier == "hot") {
    return "to_hot";
  }
  if (from_side->tier == "hot" && to_side->tier == "cold") {
    return "to_cold";
  }
  return "internal";
}

std::string topic_to_address(std::string_view topic) {
  auto digits = without_hex_prefixes(topic);
  // A full topic has 64 digits, so the first 64 - 40 = 24 are dropped. Shorter text is not padded:
  // "0x0" stays "0x0" and does not equal zero_address.
  if (digits.size() > address_digits) {
    digits.remove_prefix(digits.size() - address_digits);
  }
  return net::lower_ascii(std::string(hex_prefix) + std::string(digits));
}

double hex_to_f64(std::string_view text) {
  // A double holds the size of a 256-bit quantity, which no built-in integer type is sure to do,
  // at the cost of exact digits above 2^53. "0x1f" runs 1, then 1 * 16 + 15 = 31.
  double value = 0;
  for (const char c : without_hex_prefixes(text)) {
    value = value * 16 + std::max(0, types::hex_digit_value(c));  // a stray character counts as 0
  }
  return value;
}

std::optional<std::uint64_t> parse_range_limit(std::string_view error) {
  constexpr std::string_view marker = "up to a ";
  constexpr std::size_t group_digits = 3;
  constexpr std::uint64_t kilo = 1000;
  const auto lower = net::lower_ascii(error);
  const auto at = lower.find(marker);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(lower).substr(at + marker.size());
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::uint64_t limit = 0;
  bool overflow = false;
  // Once overflow is set it stays set and the arithmetic is skipped; the limit is then meaningless
  // and the last test turns it down.
  const auto take_digit = [&](char c) {
    overflow = overflow || __builtin_mul_overflow(limit, 10, &limit) ||
               __builtin_add_overflow(limit, static_cast<std::uint64_t>(c - '0'), &limit);
  };
  std::size_t used = 0;
  for (; used < rest.size() && is_digit(rest[used]); ++used) {
    take_digit(rest[used]);
  }
  if (used == 0) {
    return std::nullopt;
  }
  // Thousands separators: a comma counts only before a full group of three digits ("10,000").
  while (used < rest.size() && rest[used] == ',') {
    // For "10,000 block" the digits give 10 with used at 2, the group "000" makes 10000 and used
    // becomes 6. A group cut short by the end of the text fails the size test.
    const auto group = rest.substr(used + 1, group_digits);
    if (group.size() != group_digits || !std::ranges::all_of(group, is_digit)) {
      break;
    }
    for (const char c : group) {
      take_digit(c);
    }
    used += 1 + group_digits;
  }
  if (used < rest.size() && rest[used] == 'k') {
    overflow = overflow || __builtin_mul_overflow(limit, kilo, &limit);
    ++used;
  }
  rest.remove_prefix(used);
  // With nothing but blanks left the search gives npos, and the min keeps remove_prefix within the
  // text.
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t\n\r\f\v"), rest.size()));
  if (overflow || limit == 0 || !rest.starts_with("block")) {
    return std::nullopt;
  }
  return limit;
}

double transfer_weight(double amount, const boost::json::value& log) {
  const auto* object = log.if_object();
  const auto* topics = object != nullptr && object->contains("topics") ? object->at("topics").if_array() : nullptr;
  if (topics == nullptr) {
    return amount;
  }
  // In a Transfer log topic 1 is the sender and topic 2 the recipient, the same split of zero and
  // dead addresses as in classify_transfer.
  if (topic_is(*topics, 1, {zero_address}) || topic_is(*topics, 2, {zero_address, dead_address})) {
    return amount * 2;
  }
  return amount;
}

bool passes_thresholds(const OnchainCfg& cfg, double usd, bool has_mcap, double pct_mcap, bool has_vol, double pct_vol,
                       std::string_view kind) {
  // A share whose flag is false is passed on as absent, whatever number came with it.
  return cfg.passes(usd, has_mcap ? std::optional(pct_mcap) : std::nullopt,
                    has_vol ? std::optional(pct_vol) : std::nullopt, kind);
}

}  // namespace kestrune::onchain
