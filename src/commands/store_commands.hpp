// The page's key-value commands on the market store and the hub's settings. The page keeps its saved state in
// the key-value table; keys the program manages itself stay out of its reach.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/settings.hpp"

namespace kestrune::hub {
class SettingsCell;
}

namespace kestrune::store {
class Store;
}

namespace kestrune::commands {

// The stored text; none when the key is absent, managed or the query failed.
std::optional<std::string> kv_get(store::Store& store, std::string key);
// A managed key is refused; a failing statement is not reported.
std::expected<void, std::string> kv_set(store::Store& store, std::string key, std::string value);
std::expected<void, std::string> kv_del(store::Store& store, std::string key);
// Rows whose key matches the prefix as a LIKE pattern followed by "%", in key order, managed keys left out.
std::vector<std::pair<std::string, std::string>> kv_list(store::Store& store, std::string prefix);

types::Settings get_settings(const hub::SettingsCell& settings);
// Values out of range are refused with the hub's message; accepted ones are stored under "settings".
std::expected<void, std::string> set_settings(hub::SettingsCell& cell, types::Settings settings);

}  // namespace kestrune::commands
