// The Solana holder watcher's pure parts: the readings of its node answers (token accounts, largest accounts,
// accounts by owner, a transaction's token balances), the records of watched and followed accounts, when a
// holder list is due again, and how a cycle's watch list and the follow list are formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::onchain {

inline constexpr std::string_view sol_chain = "sol";
inline constexpr std::int64_t holder_list_max_age_ms = 43200000;
inline constexpr std::size_t max_followed = 300;

struct Holder {
  std::string acct;   // the token account
  std::string owner;  // the wallet owning it
  bool operator==(const Holder&) const = default;
};

struct HolderList {
  std::int64_t fetched = 0;  // ms
  std::vector<Holder> holders;
  bool operator==(const HolderList&) const = default;
};

// mint -> its largest token accounts.
using HolderLists = std::map<std::string, HolderList>;

// A token account read until `until` (ms) because a watched holder sent its owner tokens.
struct Followed {
  std::string acct;
  std::string owner;
  std::string mint;
  std::int64_t until = 0;
  bool operator==(const Followed&) const = default;
};

struct WatchedAccount {
  std::string acct;
  std::string owner;
  std::string mint;
  bool operator==(const WatchedAccount&) const = default;
};

struct TokenAccount {
  std::string owner;
  double amount = 0;  // whole tokens
};

// A jsonParsed token account: its owner and UI amount (the decimal text first, else the number); none for a
// closed account or any other shape.
std::optional<TokenAccount> parse_token_account(const boost::json::value& account);

// The "address" texts of getTokenLargestAccounts' "value" and the "pubkey" texts of getTokenAccountsByOwner's,
// in order; other elements are skipped and a value that is no array gives none.
std::vector<std::string> largest_account_addresses(const boost::json::value& value);
std::vector<std::string> owner_account_pubkeys(const boost::json::value& value);

// Accounts paired with their values by position, up to the shorter list; a value that is no token account drops
// its account.
std::vector<Holder> holders_from_accounts(std::span<const std::string> accounts,
                                          std::span<const boost::json::value> values);

// owner -> post minus pre balance of the mint in the transaction, owners without a change left out.
std::unordered_map<std::string, double> solana_token_deltas(const boost::json::value& transaction, std::string_view mint);

// No list, or one more than 12 hours old.
bool holder_list_is_stale(const HolderLists& lists, std::string_view mint, std::int64_t now_ms);
// The first n stale mints in list order.
std::vector<std::string> stale_mints(std::span<const std::string> mints, const HolderLists& lists, std::size_t n,
                                     std::int64_t now_ms);

// Every holder of each listed mint that has a list, in list order.
std::vector<WatchedAccount> holder_accounts(std::span<const std::string> mints, const HolderLists& lists);
// Appends the followed accounts that are no holder and whose token is still watched.
void followed_outside_holders(std::vector<WatchedAccount>& accounts, std::span<const Followed> followed,
                              const std::unordered_set<std::string>& holder_set, std::span<const std::string> mints);
std::vector<std::string> account_list(std::span<const WatchedAccount> accounts);

struct BalanceChange {
  WatchedAccount account;
  double delta = 0;  // whole tokens, new minus old
};
// Pairs accounts and values by position and keeps each new balance; the changes since an account's last
// reading, in order. A first reading and a value that is no token account (its old balance stays) give none.
std::vector<BalanceChange> balance_changes(std::span<const WatchedAccount> watched,
                                           std::span<const boost::json::value> values,
                                           std::unordered_map<std::string, double>& balances);

// A new entry for an account already followed only moves its end; then ended entries go, and past 300 only the
// 300 that end last stay.
void merge_followed(std::vector<Followed>& followed, std::vector<Followed> fresh, std::int64_t now_ms);

}  // namespace kestrune::onchain
