// The stored unlock records: the cached calendar under "unlocks_cache", the manual entries under
// "unlocks_manual" and the opening-price marks under "unlocks_opens", and the manual entries as the command's
// parsed argument. A cache or a finite manual list that reads must read back the same from what it writes, and
// so must the marks.
#include <cmath>

#include <boost/json/parse.hpp>

#include "fuzz/finite_unlocks.hpp"
#include "fuzz/fuzz_input.hpp"
#include "unlocks/unlock_records.hpp"
#include "unlocks/unlocks.hpp"

namespace {

// Written and read again as stored text, a list that reads keeps every entry.
void check_stored(const std::expected<std::vector<kestrune::unlocks::Manual>, std::string>& entries) {
  using namespace kestrune;
  if (entries && fuzz::finite(*entries)) {
    fuzz::check(unlocks::read_manual_list_text(unlocks::write_manual_list(*entries)) == entries);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto cache = unlocks::read_cache_text(text)) {
    fuzz::check(unlocks::read_cache_text(unlocks::write_cache(*cache)) == cache);
  }
  (void)unlocks::read_event_text(text);
  check_stored(unlocks::read_manual_list_text(text));
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  if (!error) {
    check_stored(unlocks::read_manual_list(value));
  }
  const auto marks = unlocks::read_opening_prices(text);
  for (const auto& [key, price] : marks) {
    if (!std::isfinite(price)) {
      return 0;  // written as null, which the reader refuses
    }
  }
  fuzz::check(unlocks::read_opening_prices(unlocks::write_opening_prices(marks)) == marks);
  return 0;
}
