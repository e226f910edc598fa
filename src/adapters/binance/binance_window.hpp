// The time window and size that the query of Binance's list endpoints ends with, in the order Binance documents.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrune::adapters {

class RestUrl;

struct BinanceWindow {
  std::optional<std::int64_t> start_ms;
  std::optional<std::int64_t> end_ms;
  std::optional<std::int64_t> limit;
  // A page read backwards sends its end after the limit.
  std::optional<std::int64_t> page_end_ms;
};

// "[&startTime={}][&endTime={}][&limit={}][&endTime={page end}]", each only when given.
void add_window(RestUrl& url, const BinanceWindow& window);

}  // namespace kestrune::adapters
