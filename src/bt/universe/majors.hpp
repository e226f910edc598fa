// The majors: the trader's own list when one is stored, else today's cached ranking, else a fresh ranking from
// CoinGecko, else the last cached ranking of any day, else the built-in list; with a note for the trader
// whenever the list is not a ranking.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "bt/universe/universe_loader.hpp"

namespace kestrune::bt {

inline constexpr std::string_view majors_override_key = "majors_override";

struct MajorsList {
  std::vector<Major> majors;
  std::optional<std::string> note;  // none for a ranking
  bool operator==(const MajorsList&) const = default;
};

// The ranking goes through the Binance client, with its offline check, permits, retries and messages. A stored
// override that is an array is the list ("Manual list (settings)"), its texts matched to perpetuals; any other
// stored value is ignored. A failed ranking falls back to the last cache ("CoinGecko unreachable ({}); showing
// last cached list") or the built-in list ("…; showing built-in fallback list"), the failure's own message in
// the note. Fails with the perpetual list's error, a settings read or write error, or the reader's message of a
// stored list.
UniverseLoad<MajorsList> load_majors(BinanceClient client, db::LockedConnection& db, const types::Clock& wall);

}  // namespace kestrune::bt
