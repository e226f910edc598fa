/*
 * Forgets one symbol in the result, signal and live-detector caches in turn.
 */
#include "hub/chart_caches.hpp"

namespace kestrune::hub {

void ChartCaches::remove_symbol(std::string_view symbol) {
  result_cache_.remove_symbol(symbol);
  signal_cache_.remove_symbol(symbol);
  live_detectors_.remove_symbol(symbol);
}

}  // namespace kestrune::hub
