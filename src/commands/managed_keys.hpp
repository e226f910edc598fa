// Key-value keys that belong to the program itself (its secrets and its own bookkeeping): the page's key-value
// commands neither show nor change them. Later areas add their keys to the one table here.
#pragma once

#include <array>
#include <string_view>

namespace kestrune::commands {

inline constexpr std::string_view managed_key_text = "this key is managed by Kestrune";

// "remote" holds the remote server's token; the two versions steer the store's migrations and rebuilds;
// "feeds_onchain" holds the user's node keys and "feeds_news" the Tree service's key; "unlocks_docs" is the
// unlock-document finder's state, whose reviews an outside write would bypass, and "unlocks_docs.unreadable"
// the copy of a stored state that no longer read.
inline constexpr std::array<std::string_view, 7> managed_keys{
    "remote", "schema_v", "bigtrades_v", "feeds_onchain", "feeds_news", "unlocks_docs", "unlocks_docs.unreadable"};

// Families of keys the program writes one per thing: "gap:" rows are the gaps a start still has to fetch.
inline constexpr std::array<std::string_view, 1> managed_prefixes{"gap:"};

// Exact, case-sensitive: the table's keys compare that way; or starting with a managed prefix.
bool is_managed_key(std::string_view key);

}  // namespace kestrune::commands
