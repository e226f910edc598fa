/*
 * Draws the random price factor and day shift that disguise a blind session, from a generator the
 * caller passes in.
 */
#include "bt/state/blind.hpp"

#include <cmath>

#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t first_blind_day = 12053;
constexpr std::int64_t end_blind_day = 24000;

// Rounds towards minus infinity, unlike plain division: a start of -1 ms belongs to day -1, not
// day 0.
std::int64_t floor_div(std::int64_t value, std::int64_t by) {
  return value / by - ((value % by != 0 && value < 0) ? 1 : 0);
}

}  // namespace

BlindDisguise draw_blind(std::int64_t start_ms, std::mt19937_64& random) {
  // Never near 1, so a factor cannot leave prices recognisable.
  static const double low[2] = {std::log(0.15), std::log(0.6)};
  static const double high[2] = {std::log(1.7), std::log(7.0)};
  const bool below = std::bernoulli_distribution(0.5)(random);
  const double* range = below ? low : high;
  const double u = std::uniform_real_distribution<double>(range[0], range[1])(random);
  // The distribution includes its upper bound, hence the -1.
  const auto day = std::uniform_int_distribution<std::int64_t>(first_blind_day, end_blind_day - 1)(random);
  // Shifting by whole days keeps the time of day: day 20000 drawn as 13000 gives an offset of
  // -7000 × 86400 s.
  return {.price_scale = std::exp(u),
          .time_offset_s = (day - floor_div(start_ms, types::day_ms)) * 86400,
          .day = day};
}

std::mt19937_64& thread_random() {
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }()};
  return random;
}

}  // namespace kestrune::bt
