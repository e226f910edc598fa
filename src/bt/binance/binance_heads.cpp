/*
 * Reads two headers of a Binance answer into plain numbers. Both readers look only at the head,
 * keep no state and have no error result: a header that is missing or unreadable gives a fallback,
 * 0 for the weight and a wait that grows with the attempt.
 */
#include "bt/binance/binance_heads.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "readers/lenient_json.hpp"

namespace kestrune::bt {
namespace {

constexpr std::chrono::seconds longest_rate_limit_wait{120};
constexpr std::chrono::seconds rate_limit_wait_step{10};

std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // from_chars accepts no plus sign, so one is dropped first; a second sign, trailing text or a
  // value past 64 bits gives none.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::int64_t binance_used_weight(const net::HttpResponse& head) {
  const auto used = head.header("x-mbx-used-weight-1m");
  return used ? readers::parse_decimal_i64(*used) : 0;
}

std::chrono::seconds binance_rate_limit_wait(const net::HttpResponse& head, int attempt) {
  const auto asked = head.header("retry-after");
  const auto seconds = asked ? unsigned_decimal(*asked) : std::nullopt;
  if (!seconds) {
    // Attempt 3 waits 30 s; from attempt 12 on the cap of 120 s holds.
    return std::min(rate_limit_wait_step * attempt, longest_rate_limit_wait);
  }
  // Capped while still unsigned, so a huge header value cannot turn negative in the signed count
  // of seconds.
  return std::chrono::seconds(std::min<std::uint64_t>(*seconds, longest_rate_limit_wait.count()));
}

}  // namespace kestrune::bt
