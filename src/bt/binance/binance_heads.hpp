// What the trainer's Binance client reads from an answer's head: the used weight it reports and the wait a
// rate-limit answer asks for.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/http_client.hpp"

namespace kestrune::bt {

// "x-mbx-used-weight-1m" as a signed decimal; 0 when it is missing or no such number.
std::int64_t binance_used_weight(const net::HttpResponse& head);

// The wait before the next request after the `attempt`-th met a 418 or 429: "retry-after" seconds when it is
// an unsigned decimal ("+" allowed), else attempt × 10 s (an HTTP date, say); never more than 120 s.
std::chrono::seconds binance_rate_limit_wait(const net::HttpResponse& head, int attempt);

}  // namespace kestrune::bt
