// The stored unlock records: the cached calendar under "unlocks_cache", the manual entries under
// "unlocks_manual" and the opening-price marks under "unlocks_opens". A cache that reads must read back the
// same from what it writes, and so must the marks.
#include <cmath>

#include "fuzz/fuzz_input.hpp"
#include "unlocks/unlock_records.hpp"
#include "unlocks/unlocks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto cache = unlocks::read_cache_text(text)) {
    if (unlocks::read_cache_text(unlocks::write_cache(*cache)) != cache) {
      __builtin_trap();
    }
  }
  (void)unlocks::read_event_text(text);
  (void)unlocks::read_manual_list_text(text);
  const auto marks = unlocks::read_opening_prices(text);
  for (const auto& [key, price] : marks) {
    if (!std::isfinite(price)) {
      return 0;  // written as null, which the reader refuses
    }
  }
  if (unlocks::read_opening_prices(unlocks::write_opening_prices(marks)) != marks) {
    __builtin_trap();
  }
  return 0;
}
