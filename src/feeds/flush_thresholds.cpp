/*
 * Parses the two thresholds and keeps them for the process behind a mutex. The first call to
 * flush_thresholds() reads the environment, and later calls return the kept pair until a reset.
 */
#include "feeds/flush_thresholds.hpp"

#include <cstdlib>
#include <mutex>

#include "readers/lenient_json.hpp"

namespace kestrune::feeds {
namespace {

constexpr std::string_view blanks = " \t\r\n\f\v";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  // The first non-blank exists here, so the search for the last one cannot fail.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::mutex thresholds_mutex;
std::optional<FlushThresholds> kept_thresholds;

}  // namespace

FlushThresholds parse_flush_test(std::optional<std::string_view> text) {
  if (!text) {
    return {};
  }
  const auto comma = text->find(',');
  if (comma == std::string_view::npos) {
    return {};
  }
  const auto threshold = readers::parse_decimal_f64(trimmed(text->substr(0, comma)));
  const auto rsi_max = readers::parse_decimal_f64(trimmed(text->substr(comma + 1)));
  // Both or neither: one unreadable number discards the other too. The text " -1 , 90 " gives -1
  // and 90.
  if (!threshold || !rsi_max) {
    return {};
  }
  return {.threshold_pct = *threshold, .rsi_max = *rsi_max};
}

FlushThresholds flush_thresholds() {
  std::lock_guard lock(thresholds_mutex);
  if (!kept_thresholds) {
    const char* text = std::getenv("KESTRUNE_FLUSH_TEST");
    // The view into the environment is used only during the parse; just the numbers are kept.
    kept_thresholds = parse_flush_test(text == nullptr ? std::nullopt : std::optional<std::string_view>(text));
  }
  return *kept_thresholds;
}

void reset_flush_thresholds() {
  std::lock_guard lock(thresholds_mutex);
  kept_thresholds.reset();
}

}  // namespace kestrune::feeds
