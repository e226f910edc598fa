// The Solana watcher's stored lists: the holder lists as {mint: [fetched, [holder, ...]], ...} and the followed
// accounts as [followed, ...], each record an object by key or an array of its fields in order. Any record that
// does not read makes the whole text unusable.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onchain/solana_accounts.hpp"

namespace kestrune::onchain {

inline constexpr std::string_view sol_holders_key = "onchain_sol_holders";
inline constexpr std::string_view sol_follow_key = "onchain_sol_follow";

std::expected<HolderLists, std::string> read_holder_lists(std::string_view text);
std::string write_holder_lists(const HolderLists& lists);

std::expected<std::vector<Followed>, std::string> read_followed(std::string_view text);
std::string write_followed_json(std::span<const Followed> followed);

}  // namespace kestrune::onchain
