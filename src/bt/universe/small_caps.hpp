// The small caps: every Binance USDT perpetual outside the majors, then the coins that trade only on Bitunix,
// in byte order of their tickers; built at most once a UTC day and kept in "shitcoins_cache".
#pragma once

#include <vector>

#include "bt/bitunix/bitunix_client.hpp"
#include "bt/universe/universe_loader.hpp"

namespace kestrune::bt {

// Today's entry answers with nothing else loaded. Otherwise the perpetual list and the majors (whatever they
// fell back to) are loaded through `binance`, and Bitunix's pairs through `bitunix`: when those cannot be had,
// one line "Bitunix pair list unavailable: {}" goes to standard error and the day is built, stored and answered
// without them. Fails with the perpetual list's or the majors' error, a settings error or the stored list's
// reader message.
UniverseLoad<std::vector<Coin>> load_shitcoins(BinanceClient binance, BitunixClient bitunix, db::LockedConnection& db,
                                               const types::Clock& wall);

}  // namespace kestrune::bt
