// The bodies of the two universe commands that touch the perpetual list and the trader's majors list; the
// command rows decode their arguments and hand them the trainer state's client, connection and clock.
#pragma once

#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/universe/universe_loader.hpp"

namespace kestrune::bt {

// The perpetual that carries the typed ticker, or null when none does; fails only with the perpetual list's
// error, word for word.
UniverseLoad<boost::json::value> bt_resolve_symbol(BinanceClient client, db::LockedConnection& db,
                                                   const types::Clock& wall, std::string ticker);

// Stores the texts exactly as given as the trader's majors list, or with none deletes it; replies null. The
// cached lists are left alone: the next majors load reads the new setting.
std::expected<boost::json::value, std::string> bt_set_majors_override(db::LockedConnection& db,
                                                                      std::optional<std::vector<std::string>> tickers);

}  // namespace kestrune::bt
