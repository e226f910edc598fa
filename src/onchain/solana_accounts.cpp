/*
 * Turns parsed node answers into holders, balances and deltas, and builds the lists that steer the
 * next reads. An answer of an unexpected shape yields nothing instead of an error, as the small
 * readers at the top pass null or an empty optional along. Watched accounts and their values are
 * matched by position alone, so the order of the watch list must survive from account_list to
 * balance_changes. The balance map and the follow list belong to the caller and are changed in
 * place.
 */
#include "onchain/solana_accounts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestrune::onchain {
namespace {

// Null in gives null out, as does a missing member or one that is no object, so calls can be
// nested to walk a path without a check at each step.
const boost::json::object* account_object(const boost::json::object* object, std::string_view key) {
  if (object == nullptr) {
    return nullptr;
  }
  const auto* value = object->if_contains(key);
  return value != nullptr ? value->if_object() : nullptr;
}

// The view points into the JSON value and must not outlive it.
std::optional<std::string_view> account_text(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return std::string_view(value->get_string());
}

std::optional<double> decimal_amount(std::string_view text) {
  double out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it can't use and also accepts "inf" and "nan", so the
  // end and finiteness are checked too: "1.5" reads as 1.5, while "1.5x", "" and "inf" give none.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(out)) {
    return std::nullopt;
  }
  return out;
}

// A UI amount object's decimal text when it reads, else its number.
std::optional<double> ui_token_amount(const boost::json::object* amount) {
  if (amount == nullptr) {
    return std::nullopt;
  }
  if (const auto text = account_text(*amount, "uiAmountString")) {
    if (const auto value = decimal_amount(*text)) {
      return value;
    }
  }
  // Reached when the text is missing or unreadable; a null uiAmount is no number and ends as none.
  const auto* number = amount->if_contains("uiAmount");
  if (number != nullptr && number->is_number()) {
    return number->to_number<double>();
  }
  return std::nullopt;
}

std::vector<std::string> account_texts(const boost::json::value& value, std::string_view key) {
  std::vector<std::string> out;
  const auto* array = value.if_array();
  if (array == nullptr) {
    return out;
  }
  for (const auto& element : *array) {
    const auto* object = element.if_object();
    if (object == nullptr) {
      continue;
    }
    if (const auto text = account_text(*object, key)) {
      out.emplace_back(*text);
    }
  }
  return out;
}

}  // namespace

std::optional<TokenAccount> parse_token_account(const boost::json::value& account) {
  // Walks data.parsed.info; a null account, or data that is an array or text instead of an object,
  // ends as null.
  const auto* info = account_object(account_object(account_object(account.if_object(), "data"), "parsed"), "info");
  if (info == nullptr) {
    return std::nullopt;
  }
  const auto owner = account_text(*info, "owner");
  const auto amount = ui_token_amount(account_object(info, "tokenAmount"));
  if (!owner || !amount) {
    return std::nullopt;
  }
  return TokenAccount{std::string(*owner), *amount};
}

std::vector<std::string> largest_account_addresses(const boost::json::value& value) {
  return account_texts(value, "address");
}

std::vector<std::string> owner_account_pubkeys(const boost::json::value& value) { return account_texts(value, "pubkey"); }

std::vector<Holder> holders_from_accounts(std::span<const std::string> accounts,
                                          std::span<const boost::json::value> values) {
  std::vector<Holder> out;
  for (std::size_t index = 0; index < std::min(accounts.size(), values.size()); ++index) {
    if (auto parsed = parse_token_account(values[index])) {
      out.push_back({accounts[index], std::move(parsed->owner)});
    }
  }
  return out;
}

std::unordered_map<std::string, double> solana_token_deltas(const boost::json::value& transaction, std::string_view mint) {
  std::unordered_map<std::string, double> out;
  const auto* meta = account_object(transaction.if_object(), "meta");
  if (meta == nullptr) {
    return out;
  }
  // Subtracts the pre balances and adds the post ones, summed per owner over all their accounts of
  // the mint. With A at 10 before and 4 after, and B only in the post list with 6, the result is A
  // -6 and B +6.
  for (const auto& [sign, key] : {std::pair{-1.0, "preTokenBalances"}, std::pair{1.0, "postTokenBalances"}}) {
    const auto* balances = meta->if_contains(key);
    if (balances == nullptr || !balances->is_array()) {
      continue;
    }
    for (const auto& element : balances->get_array()) {
      const auto* balance = element.if_object();
      if (balance == nullptr || account_text(*balance, "mint") != mint) {
        continue;
      }
      const auto owner = account_text(*balance, "owner");
      if (!owner) {
        continue;
      }
      out[std::string(*owner)] += sign * ui_token_amount(account_object(balance, "uiTokenAmount")).value_or(0);
    }
  }
  // NaN can come from infinite sums of opposite sign and compares unequal to 0, so it needs its
  // own test.
  std::erase_if(out, [](const auto& entry) { return entry.second == 0 || std::isnan(entry.second); });
  return out;
}

bool holder_list_is_stale(const HolderLists& lists, std::string_view mint, std::int64_t now_ms) {
  const auto found = lists.find(std::string(mint));
  return found == lists.end() || now_ms - found->second.fetched > holder_list_max_age_ms;
}

std::vector<std::string> stale_mints(std::span<const std::string> mints, const HolderLists& lists, std::size_t n,
                                     std::int64_t now_ms) {
  std::vector<std::string> out;
  for (const auto& mint : mints) {
    if (out.size() == n) {
      break;
    }
    if (holder_list_is_stale(lists, mint, now_ms)) {
      out.push_back(mint);
    }
  }
  return out;
}

std::vector<WatchedAccount> holder_accounts(std::span<const std::string> mints, const HolderLists& lists) {
  std::vector<WatchedAccount> out;
  for (const auto& mint : mints) {
    const auto found = lists.find(mint);
    if (found == lists.end()) {
      continue;
    }
    for (const auto& holder : found->second.holders) {
      out.push_back({holder.acct, holder.owner, mint});
    }
  }
  return out;
}

void followed_outside_holders(std::vector<WatchedAccount>& accounts, std::span<const Followed> followed,
                              const std::unordered_set<std::string>& holder_set, std::span<const std::string> mints) {
  for (const auto& entry : followed) {
    // An account already listed as a holder would otherwise be read twice in one cycle.
    if (!holder_set.contains(entry.acct) && std::ranges::find(mints, entry.mint) != mints.end()) {
      accounts.push_back({entry.acct, entry.owner, entry.mint});
    }
  }
}

std::vector<std::string> account_list(std::span<const WatchedAccount> accounts) {
  std::vector<std::string> out;
  out.reserve(accounts.size());
  for (const auto& account : accounts) {
    out.push_back(account.acct);
  }
  return out;
}

std::vector<BalanceChange> balance_changes(std::span<const WatchedAccount> watched,
                                           std::span<const boost::json::value> values,
                                           std::unordered_map<std::string, double>& balances) {
  std::vector<BalanceChange> out;
  for (std::size_t index = 0; index < std::min(watched.size(), values.size()); ++index) {
    const auto account = parse_token_account(values[index]);
    if (!account) {
      continue;
    }
    // try_emplace stores the amount only for an account not yet in the map; that reading is the
    // baseline for later ones and reports nothing.
    const auto [slot, first] = balances.try_emplace(watched[index].acct, account->amount);
    if (first) {
      continue;
    }
    // The delta has to be taken before the slot is overwritten: 100 stored and 70 read gives -30
    // and leaves 70 for the next cycle.
    const double delta = account->amount - slot->second;
    slot->second = account->amount;
    if (delta != 0) {
      out.push_back({watched[index], delta});
    }
  }
  return out;
}

void merge_followed(std::vector<Followed>& followed, std::vector<Followed> fresh, std::int64_t now_ms) {
  for (auto& entry : fresh) {
    // Also finds entries pushed earlier in this loop, so an account occurring twice in fresh ends
    // up once, with the later entry's end.
    const auto known = std::ranges::find(followed, entry.acct, &Followed::acct);
    if (known != followed.end()) {
      known->until = entry.until;
    } else {
      followed.push_back(std::move(entry));
    }
  }
  std::erase_if(followed, [&](const Followed& entry) { return entry.until <= now_ms; });
  if (followed.size() > max_followed) {
    // Longest-lasting first, so that resize cuts off those ending soonest; equal ends keep their
    // order, and a list within the limit isn't reordered.
    std::ranges::stable_sort(followed, std::ranges::greater{}, &Followed::until);
    followed.resize(max_followed);
  }
}

}  // namespace kestrune::onchain
