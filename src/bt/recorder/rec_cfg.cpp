/*
 * Reads, bounds and writes the recorder's configuration. Both JSON inputs, a parsed value and raw
 * text, go through one field reader that starts from the defaults. Decoding checks types but not
 * ranges, so the result still has to pass one of the two bounding functions: one for a value about
 * to be stored, one for a value just read from the settings. The staleness threshold of the
 * recorder lock is derived from the interval here too.
 */
#include "bt/recorder/rec_cfg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <boost/json/object.hpp>

#include "bt/db/settings.hpp"
#include "readers/json_cursor.hpp"
#include "types/checked_math.hpp"
#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

using Failure = std::optional<std::string>;

// The order here fixes the index in read_cfg's switch and must change together with it.
constexpr std::array<std::string_view, 6> cfg_keys{"enabled",     "interval_min", "min_volume",
                                                   "max_coins",   "concurrency",  "retention_days"};
constexpr std::uint64_t max_interval_min = 120;
constexpr std::uint64_t max_coins_limit = 600;
constexpr std::uint64_t max_concurrency = 64;
constexpr std::uint32_t max_retention_days = 3650;

Failure read_cfg(readers::JsonCursor& in, RecCfg& out) {
  // Fields missing from the input keep the defaults set here: {"max_coins":20} gives 20 coins, an
  // interval of 5 minutes and a disabled recorder. No list of required keys is passed below, so a
  // partial object is accepted.
  out = RecCfg{};
  return in.record("struct RecCfg", cfg_keys, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return types::assign_read(out.enabled, in.boolean());
      case 1: return types::assign_read(out.interval_min, in.u64());
      case 2: return types::assign_read(out.min_volume, in.f64());
      case 3: return types::assign_read(out.max_coins, in.u64());
      case 4: return types::assign_read(out.concurrency, in.u64());
      default: return types::assign_read(out.retention_days, in.u32());
    }
  });
}

}  // namespace

std::expected<RecCfg, std::string> rec_cfg_from_value(const boost::json::value& value) {
  return readers::read_value<RecCfg>(value, read_cfg);
}

std::expected<RecCfg, std::string> rec_cfg_from_text(std::string_view text) {
  return readers::read_document<RecCfg>(text, read_cfg);
}

RecCfg normalize_rec_cfg(RecCfg cfg) {
  cfg.interval_min = std::clamp<std::uint64_t>(cfg.interval_min, 1, max_interval_min);
  // Written as a negated comparison because NaN compares false with everything; `min_volume < 0`
  // would let it through.
  if (!(cfg.min_volume >= 0)) {  // negative or NaN
    cfg.min_volume = 0;
  }
  cfg.max_coins = std::clamp<std::uint64_t>(cfg.max_coins, 1, max_coins_limit);
  // Whatever the caller sent is replaced, so a stored concurrency other than 8 comes from a write
  // that did not pass through here.
  cfg.concurrency = 8;
  cfg.retention_days = std::min(cfg.retention_days, max_retention_days);
  return cfg;
}

// Keeps a stored concurrency within 1 to 64 and does not reset it to 8; min_volume passes through
// unchanged. Zero retention stays zero, since it means that nothing is pruned.
RecCfg bounded_rec_cfg(RecCfg cfg) {
  cfg.interval_min = std::clamp<std::uint64_t>(cfg.interval_min, 1, max_interval_min);
  cfg.max_coins = std::clamp<std::uint64_t>(cfg.max_coins, 1, max_coins_limit);
  cfg.concurrency = std::clamp<std::uint64_t>(cfg.concurrency, 1, max_concurrency);
  cfg.retention_days = std::min(cfg.retention_days, max_retention_days);
  return cfg;
}

std::optional<RecCfg> stored_rec_cfg(db::Connection& conn) {
  auto stored = db::get_setting(conn, recorder_setting);
  // The outer test is for a failed read, the inner for an absent key. The caller can't tell these
  // apart from a value that does not decode.
  if (!stored || !*stored) {
    return std::nullopt;
  }
  auto cfg = rec_cfg_from_value(**stored);
  if (!cfg) {
    return std::nullopt;
  }
  return bounded_rec_cfg(*cfg);
}

std::int64_t lock_threshold_ms(std::uint64_t interval_min) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Capping before the cast keeps a huge unsigned interval from turning negative. For 5 minutes
  // the result is 5 * 180,000 + 300,000 = 1,200,000 ms, or 20 minutes; an interval near the top of
  // the range ends at the largest int64.
  const auto minutes = static_cast<std::int64_t>(std::min(interval_min, max));
  return types::sat_add(types::sat_mul(minutes, 180000), 300000);
}

boost::json::value rec_cfg_to_value(const RecCfg& cfg) {
  return boost::json::object{{"enabled", cfg.enabled},
                             {"interval_min", cfg.interval_min},
                             {"min_volume", types::f64_value(cfg.min_volume)},
                             {"max_coins", cfg.max_coins},
                             {"concurrency", cfg.concurrency},
                             {"retention_days", cfg.retention_days}};
}

std::string rec_cfg_text(const RecCfg& cfg) {
  types::JsonText json;
  json.begin_object()
      .key("enabled").boolean(cfg.enabled)
      .key("interval_min").u64(cfg.interval_min)
      .key("min_volume").f64(cfg.min_volume)
      .key("max_coins").u64(cfg.max_coins)
      .key("concurrency").u64(cfg.concurrency)
      .key("retention_days").u64(cfg.retention_days)
      .end_object();
  return json.take();
}

}  // namespace kestrune::bt
