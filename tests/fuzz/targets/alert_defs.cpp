// The stored alert definitions (the "alerts" key of the market store, one array text) and one definition as text,
// in its object or its array form. A list or a definition that reads must read back the same from what it writes.
#include <string>

#include "alerts/alert_def.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto defs = alerts::read_alert_defs_json(text)) {
    std::string stored;
    alerts::write_alert_defs_json(*defs, stored);
    const auto again = alerts::read_alert_defs_json(stored);
    fuzz::check(again && *again == *defs);
  }
  if (const auto def = alerts::AlertDef::read_json(text)) {
    const auto again = alerts::AlertDef::read_json(def->to_json());
    fuzz::check(again && *again == *def);
    fuzz::check(alerts::AlertDef::from_value_ref(def->to_value()) == def);
  }
  return 0;
}
