// The control listener's routes: POST /fault/drop, /fault/rate_limit, /fault/malformed, /fault/rest_hang,
// /fault/rest_answer, /fault/silent (open streams send nothing) and /fault/speak (they go on), /fault/refuse
// (trade streams drop and reconnects are closed at once) and /fault/accept (lifts it) with ?venue=V (the
// program's venue name, e.g. "bybit"), POST /fault/coingecko?mode=rate_limit|server_error|answer, GET /stats,
// and the trainer's: GET /trainer (its D0 and request counts) and POST /trainer/slow?ms=N.
#pragma once

#include "net/http_server.hpp"
#include "stream_book.hpp"

namespace kestrune::e2e {

// The book outlives the router.
net::HttpRouter control_router(StreamBook& book);

}  // namespace kestrune::e2e
