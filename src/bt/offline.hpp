// The trainer's one offline switch. On, its Binance, Bitunix and CoinGecko clients refuse every request at once
// and the trainer works from what the replay database holds. Each call reads it once, without a lock: a call
// already past its check runs to its end, retries included.
#pragma once

namespace kestrune::bt {

bool offline();
void set_offline(bool on);

}  // namespace kestrune::bt
