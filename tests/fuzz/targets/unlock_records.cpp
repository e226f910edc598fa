// The stored unlock records: the cached calendar under "unlocks_cache", the manual entries under
// "unlocks_manual" and the opening-price marks under "unlocks_opens", and the manual entries as the command's
// parsed argument. A cache or a finite manual list that reads must read back the same from what it writes, and
// so must the marks, to the last place Boost.JSON reads.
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
  // Boost.JSON 1.81 reads some long numbers a unit in the last place off: a mark reads back within a few.
  const auto again = unlocks::read_opening_prices(unlocks::write_opening_prices(marks));
  fuzz::check(again.size() == marks.size());
  for (const auto& [key, price] : marks) {
    const auto found = again.find(key);
    fuzz::check(found != again.end() &&
                std::abs(found->second - price) <= 4 * std::abs(std::nextafter(price, 0.0) - price));
  }
  return 0;
}
