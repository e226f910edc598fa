// The bodies of the four universe commands: thin replies over the loaders and the trader's majors list. The
// command rows decode their arguments and hand them the trainer state's clients, connection and clock.
#pragma once

#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/bitunix/bitunix_client.hpp"
#include "bt/universe/universe_loader.hpp"

namespace kestrune::bt {

// {"majors": [Major…], "note": the loader's note or null}; fails with the loader's text.
UniverseLoad<boost::json::value> bt_get_majors(BinanceClient client, db::LockedConnection& db,
                                               const types::Clock& wall);

// The small caps as a list of Coin objects; fails with the loader's text.
UniverseLoad<boost::json::value> bt_list_shitcoins(BinanceClient binance, BitunixClient bitunix,
                                                   db::LockedConnection& db, const types::Clock& wall);

// The perpetual that carries the typed ticker, or null when none does; fails only with the perpetual list's
// error, word for word.
UniverseLoad<boost::json::value> bt_resolve_symbol(BinanceClient client, db::LockedConnection& db,
                                                   const types::Clock& wall, std::string ticker);

// Stores the texts exactly as given as the trader's majors list, or with none deletes it; replies null. The
// cached lists are left alone: the next majors load reads the new setting.
std::expected<boost::json::value, std::string> bt_set_majors_override(db::LockedConnection& db,
                                                                      std::optional<std::vector<std::string>> tickers);

}  // namespace kestrune::bt
