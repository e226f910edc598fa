// How long the tool jobs' cache keeps an answer: only the Binance documents that change at a day's or a five-
// minute mark are kept, and only until just after the mark, so every job sees the same rows of one period.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune::tools {

// The lifetime of the answer to `url` fetched at now_ms (Unix ms), or none when it is not kept: daily klines of
// eight days until 5 s past the next UTC midnight (at most 6 h), the latest five-minute futures statistics
// until 10 s past the next five-minute mark (at most 5 min), the futures exchange information for 30 min.
std::optional<std::int64_t> cache_ttl_ms(std::string_view url, std::int64_t now_ms);

}  // namespace kestrune::tools
