// The Binance USDT perpetual list: downloaded at most once a UTC day while downloads succeed, kept in the replay
// database's "perps_cache", and served from there the rest of the day, offline, or whenever a download fails.
#pragma once

#include <vector>

#include "bt/universe/universe_loader.hpp"

namespace kestrune::bt {

// The list in byte order of symbol. Today's entry answers with no request; otherwise the download does, and is
// stored; when it fails (offline, the network, a status, "bad exchangeInfo"), any stored entry answers, of any
// day, with no error. Fails with the database's or the stored list's reader message, with the download's error
// when nothing is stored, or with the write's error (the download then dropped).
UniverseLoad<std::vector<Perp>> load_perps(BinanceClient client, db::LockedConnection& db, const types::Clock& wall);

}  // namespace kestrune::bt
