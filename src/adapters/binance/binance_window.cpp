/*
 * Appends the optional window parameters to a list request in a fixed order. Zero is still sent,
 * because only an absent value is skipped.
 */
#include "adapters/binance/binance_window.hpp"

#include <string_view>

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {
namespace {

void add_number(RestUrl& url, std::string_view key, std::optional<std::int64_t> value) {
  if (value) {
    url.number(key, *value);
  }
}

}  // namespace

void add_window(RestUrl& url, const BinanceWindow& window) {
  add_number(url, "startTime", window.start_ms);
  add_number(url, "endTime", window.end_ms);
  add_number(url, "limit", window.limit);
  // Filling both end_ms and page_end_ms writes endTime twice.
  add_number(url, "endTime", window.page_end_ms);
}

}  // namespace kestrune::adapters
