// One coin's job history as the analyzer's measurement reads it, every series following one price script: minute
// candles of both markets, mark and index closes over [from, to), hourly candles from 110 hours earlier, the five
// statistics every five minutes and funding every eight hours.
#pragma once

#include <cstdint>
#include <functional>

#include "analyzer/symbol_history.hpp"

namespace kestrune::bench {

analyzer::SymbolHistory job_bundle(std::int64_t from_ms, std::int64_t to_ms,
                                   const std::function<double(std::int64_t)>& price_at);

}  // namespace kestrune::bench
