// The trainer's pair of candle clients: the Binance instance kept beside the Bitunix one. Candle, native-bar and
// metric downloads use this pair, so the session commands' own Binance instance never waits behind them.
#pragma once

#include "bt/binance/binance_client.hpp"
#include "bt/bitunix/bitunix_client.hpp"

namespace kestrune::bt {

struct CandleClients {
  BinanceClient binance;
  BitunixClient bitunix;
};

}  // namespace kestrune::bt
