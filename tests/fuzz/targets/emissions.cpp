// DefiLlama's emissions dataset as the download reads it: the reply's checks, then the events of a window
// around a fixed time. Every event must have finite numbers and tokens above 0, lie in the window, be sorted,
// and go through the cache's text form unchanged.
#include <cmath>

#include "fuzz/fuzz_input.hpp"
#include "unlocks/defillama_client.hpp"
#include "unlocks/emissions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  constexpr std::int64_t from_ms = 1'000'000'000'000;
  constexpr std::int64_t to_ms = 2'000'000'000'000;
  net::HttpResponse response{.status = 200, .body = std::string(reinterpret_cast<const char*>(data), size)};
  const auto document = unlocks::read_emissions_reply(response);
  if (!document) {
    return 0;
  }
  unlocks::Cache cache{.ver = unlocks::cache_version, .events = unlocks::parse_emissions(*document, from_ms, to_ms)};
  std::int64_t last = from_ms;
  for (const auto& event : cache.events) {
    if (event.ts < last || event.ts > to_ms || !(event.tokens > 0) || !std::isfinite(event.tokens) ||
        !std::isfinite(event.price) || !std::isfinite(event.circ)) {
      __builtin_trap();
    }
    last = event.ts;
  }
  if (unlocks::read_cache_text(unlocks::write_cache(cache)) != cache) {
    __builtin_trap();
  }
  return 0;
}
