// The user's own unlock entries: the checks and tidying every entry passes before the list is saved, with the
// message of the first entry that fails.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "unlocks/unlock_records.hpp"

namespace kestrune::unlocks {

inline constexpr std::size_t manual_coin_max_chars = 20;

// Entries in the order received (messages count from 1), returned tidied and stably sorted by ts.
std::expected<std::vector<Manual>, std::string> validate_manual_list(std::vector<Manual> entries);

}  // namespace kestrune::unlocks
