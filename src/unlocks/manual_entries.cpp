/*
 * Checks and tidies unlock entries in place, one at a time, and stops at the first that fails, so
 * the caller gets either the whole list or one message. Within an entry, fields are cleaned before
 * they are judged, and recipients before they are summed. Sorting comes last, once messages and
 * built ids have used the received positions.
 */
#include "unlocks/manual_entries.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "net/ascii.hpp"
#include "unlocks/emissions.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::array<std::string_view, 10> category_keys{"airdrop",   "staking",    "farming",     "insiders",
                                                         "ecosystem", "liquidity",  "publicSale",  "privateSale",
                                                         "noncirculating", "Uncategorized"};
constexpr std::string_view uncategorized = "Uncategorized";
// Recipients may miss or pass the unlock by a hundredth of a percent before the rest is named or refused.
constexpr double sum_tolerance = 0.0001;

// Trims, drops leading dollar signs and uppercases, so " $allo" gives ALLO. The min covers a text
// of dollar signs alone, where the search returns npos; the result is then empty and tidy_entry
// refuses it.
std::string ticker_of(std::string_view raw) {
  auto coin = net::trim_ascii(raw);
  coin.remove_prefix(std::min(coin.find_first_not_of('$'), coin.size()));
  return net::upper_ascii(coin);
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

void tidy_allocations(std::vector<Alloc>& allocs) {
  std::erase_if(allocs, [](const Alloc& alloc) { return !positive_finite(alloc.tokens); });
  for (auto& alloc : allocs) {
    alloc.to = std::string(net::trim_ascii(alloc.to));
    // The category is settled before the name, since an empty name is filled from the category's
    // label.
    if (std::find(category_keys.begin(), category_keys.end(), alloc.cat) == category_keys.end()) {
      alloc.cat = std::string(uncategorized);
    }
    if (alloc.to.empty()) {
      const auto label = category_label(alloc.cat);
      alloc.to = label.empty() ? "Other" : std::string(label);
    }
  }
}

std::expected<void, std::string> tidy_entry(Manual& entry, std::size_t position) {
  const std::size_t n = position + 1;
  entry.coin = ticker_of(entry.coin);
  entry.name = std::string(net::trim_ascii(entry.name));
  if (entry.coin.empty() || entry.coin.size() > manual_coin_max_chars ||
      !std::all_of(entry.coin.begin(), entry.coin.end(), net::is_ascii_alnum)) {
    return std::unexpected(fmt::format("unlock {}: the ticker should be letters and digits, like ALLO", n));
  }
  if (entry.ts <= 0) {
    return std::unexpected(fmt::format("unlock {} ({}): pick a date", n, entry.coin));
  }
  if (!positive_finite(entry.tokens)) {
    return std::unexpected(fmt::format("unlock {} ({}): the token amount must be above 0", n, entry.coin));
  }
  // Unlike the token amount, a bad circ does not refuse the entry; it becomes 0.
  if (!std::isfinite(entry.circ) || entry.circ < 0) {
    entry.circ = 0;
  }
  tidy_allocations(entry.allocs);
  double sum = 0;
  for (const auto& alloc : entry.allocs) {
    sum += alloc.tokens;
  }
  // For 1,000,000 tokens the recipients may total up to 1,000,100. A shortfall of up to 100 is
  // left as it is; a larger one becomes a recipient of its own below.
  if (sum > entry.tokens * (1 + sum_tolerance)) {
    return std::unexpected(
        fmt::format("unlock {} ({}): the recipients add up to more than the unlock", n, entry.coin));
  }
  if (entry.tokens - sum > entry.tokens * sum_tolerance) {
    entry.allocs.push_back(
        {.to = entry.allocs.empty() ? "Unknown" : "Other", .cat = std::string(uncategorized), .tokens = entry.tokens - sum});
  }
  // A given id is kept. A built one joins the lowercase ticker, ts in seconds and the index from
  // 0: ALLO at 1700000000000 in first place gives allo-1700000000-0.
  if (net::trim_ascii(entry.id).empty()) {
    entry.id = fmt::format("{}-{}-{}", net::lower_ascii(entry.coin), entry.ts / 1000, position);
  }
  return {};
}

}  // namespace

std::expected<std::vector<Manual>, std::string> validate_manual_list(std::vector<Manual> entries) {
  for (std::size_t position = 0; position < entries.size(); ++position) {
    if (auto tidied = tidy_entry(entries[position], position); !tidied) {
      return std::unexpected(std::move(tidied.error()));
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Manual& a, const Manual& b) { return a.ts < b.ts; });
  return entries;
}

}  // namespace kestrune::unlocks
