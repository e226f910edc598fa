// The readers of stored and sent settings: the hub's settings (sent by set_settings and stored under
// "settings"), the remote-access settings, the view subscription, the signal thresholds and the stored
// history ranges. A reading that succeeds must read back the same from what it writes.
#include <boost/json/parse.hpp>

#include "aggregate/signal_config.hpp"
#include "fuzz/fuzz_input.hpp"
#include "hub/hist_ranges.hpp"
#include "hub/hub_settings.hpp"
#include "remote/remote_settings.hpp"
#include "types/settings.hpp"
#include "types/view_sub.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto settings = types::Settings::from_json(text)) {
    if (types::Settings::from_json(settings->to_json()) != settings) {
      __builtin_trap();
    }
  }
  (void)hub::settings_from_stored(text);
  const auto remote_settings = remote::read_stored_settings(text);
  const auto stored = remote::stored_settings_text(remote_settings);
  if (remote::stored_settings_text(remote::read_stored_settings(stored)) != stored) {
    __builtin_trap();
  }
  (void)aggregate::SignalConfig::from_json(text);
  const auto ranges = hub::parse_hist_ranges(text, /*cutoff=*/0);
  if (hub::parse_hist_ranges(hub::hist_ranges_json(ranges), 0) != ranges) {
    __builtin_trap();
  }
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  if (!error) {
    (void)types::ViewSub::from_value_ref(value);
    (void)aggregate::SignalConfig::read(value);
  }
  return 0;
}
