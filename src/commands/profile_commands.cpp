/*
 * Computes series, profiles and bar statistics from the flow state of one watched symbol. Each
 * command looks the symbol up, takes its mutex and calls the aggregate functions under that lock,
 * so a long computation holds up whoever else needs the same mutex. The commands that answer a
 * JSON object share read_locked, while cvd repeats its steps because it returns a typed series.
 * session_profiles and tpo first cut the range with period_starts, which bounds the number of cuts
 * in one call.
 */
#include "commands/profile_commands.hpp"

#include <algorithm>
#include <mutex>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "aggregate/bars.hpp"
#include "aggregate/flow_state.hpp"
#include "aggregate/market_flow.hpp"
#include "aggregate/profile.hpp"
#include "commands/json_lists.hpp"
#include "commands/watched_symbol.hpp"
#include "hub/hub_settings.hpp"
#include "hub/symbol_registry.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"
#include "types/time_units.hpp"

namespace kestrune::commands {

namespace {

using Reply = std::expected<boost::json::value, std::string>;

using types::minute_ms;
// The number of periods tpo_range aims for, not a hard limit: cutting the period to whole minutes
// can push the real count above it.
constexpr std::int64_t tpo_periods_per_range = 48;

// Runs read(flow) under the symbol's lock and adds "buffer_start" to the members it answers.
template <class Read>
Reply read_locked(hub::SymbolRegistry& symbols, const std::string& symbol, Read read) {
  auto state = watched_symbol(symbols, symbol);
  if (!state) {
    return std::unexpected(std::move(state.error()));
  }
  // Declared after state, so the mutex is released before the handle to it is destroyed.
  std::lock_guard lock((*state)->mutex);
  const auto& flow = (*state)->flow;
  auto members = read(flow);
  if (!members) {
    return std::unexpected(std::move(members.error()));
  }
  // Added while the lock is still held, so the value belongs to the same state the members were
  // read from. An error from read leaves above without it.
  members->emplace("buffer_start", flow.buffer_start());
  return boost::json::value(std::move(*members));
}

boost::json::value tick_of(const aggregate::FlowState& flow) { return types::f64_value(flow.tick()); }

// Start times first, first + step, ... below end; refused beyond max_periods.
std::expected<std::vector<std::int64_t>, std::string> period_starts(std::int64_t first, std::int64_t end,
                                                                    std::int64_t step) {
  std::vector<std::int64_t> starts;
  // step must be positive. Starts 0, 100 and 200 come from first 0, end 250 and step 100; a first
  // at or past end gives an empty list. The saturating add sticks at the largest integer instead
  // of wrapping, and as end cannot be larger, the loop still stops.
  for (std::int64_t start = first; start < end; start = types::sat_add(start, step)) {
    // Tested before the push, so exactly max_periods starts are accepted and one more is refused.
    if (static_cast<std::int64_t>(starts.size()) == max_periods) {
      return std::unexpected(too_many_periods_text());
    }
    starts.push_back(start);
  }
  return starts;
}

// The session day start at or before t.
std::int64_t session_start(std::int64_t t, std::int64_t offset) {
  // Flooring matters when t lies before the offset. With a 24-hour day, an offset of 1 h and t at
  // 0:30, the difference is minus half an hour; it floors to day -1 and gives 1:00 of the day
  // before. Truncation would give day 0 and a start later than t.
  return types::sat_add(offset, types::sat_mul(types::floor_div(types::sat_sub(t, offset), session_day_ms),
                                               session_day_ms));
}

}  // namespace

std::string too_many_periods_text() { return fmt::format("range too long: more than {} periods", max_periods); }

std::expected<types::CvdSeries, std::string> cvd(hub::SymbolRegistry& symbols, const hub::SettingsCell& settings,
                                                 std::string symbol, std::int64_t tf_min, std::int64_t from,
                                                 std::int64_t to, std::string mode, std::int64_t param, bool usd,
                                                 std::uint32_t mask) {
  auto state = watched_symbol(symbols, symbol);
  if (!state) {
    return std::unexpected(std::move(state.error()));
  }
  std::lock_guard lock((*state)->mutex);
  // The session offset is read on each call, so a changed setting applies from the next request.
  // The saturating product keeps a huge tf_min from overflowing.
  const aggregate::flow::CvdRequest request{.tf = types::sat_mul(tf_min, minute_ms), .from = from, .to = to,
                                            .mode = mode, .param = param, .usd = usd,
                                            .session_off = settings.get().session_off_ms, .mask = mask};
  return aggregate::flow::market_flow((*state)->flow, request);
}

Reply profile(hub::SymbolRegistry& symbols, std::string symbol, std::int64_t from, std::int64_t to, std::int64_t group,
              std::uint32_t mask, double va_pct) {
  return read_locked(symbols, symbol, [&](const aggregate::FlowState& flow) -> std::expected<boost::json::object, std::string> {
    return boost::json::object{
        {"profile", aggregate::flow::volume_profile(flow, from, to, group, mask, va_pct).to_value()},
        {"tick", tick_of(flow)}};
  });
}

Reply session_profiles(hub::SymbolRegistry& symbols, const hub::SettingsCell& settings, std::string symbol,
                       std::int64_t from, std::int64_t to, std::int64_t period_ms, std::int64_t group,
                       std::uint32_t mask, double va_pct) {
  return read_locked(symbols, symbol, [&](const aggregate::FlowState& flow) -> std::expected<boost::json::object, std::string> {
    const auto offset = settings.get().session_off_ms;
    // Zero or a negative period asks for session days, aligned to the configured offset. A
    // positive one takes its first start from bucket_start, and the offset plays no part.
    const bool daily = period_ms <= 0;
    const auto period = daily ? session_day_ms : period_ms;
    const auto first = daily ? session_start(from, offset) : aggregate::bucket_start(from, period);
    const auto starts = period_starts(first, to, period);
    // The refusal comes before the first profile is computed, so an oversized range costs only the
    // list of starts.
    if (!starts) {
      return std::unexpected(starts.error());
    }
    boost::json::array profiles;
    for (const auto start : *starts) {
      // Whole periods are profiled: the last one may reach past to, and a first session day may
      // begin before from.
      profiles.push_back(
          aggregate::flow::volume_profile(flow, start, types::sat_add(start, period), group, mask, va_pct).to_value());
    }
    return boost::json::object{{"profiles", std::move(profiles)}, {"tick", tick_of(flow)}};
  });
}

Reply tpo(hub::SymbolRegistry& symbols, const hub::SettingsCell& settings, std::string symbol, std::int64_t from,
          std::int64_t to, std::int64_t group, std::uint32_t mask, std::int64_t period_ms) {
  return read_locked(symbols, symbol, [&](const aggregate::FlowState& flow) -> std::expected<boost::json::object, std::string> {
    const auto offset = settings.get().session_off_ms;
    const auto period = period_ms >= 1 ? period_ms : default_tpo_period_ms;
    const auto days = period_starts(session_start(from, offset), to, session_day_ms);
    if (!days) {
      return std::unexpected(days.error());
    }
    boost::json::array sessions;
    for (const auto day : *days) {
      const auto day_end = types::sat_add(day, session_day_ms);
      // Only the last day is cut at to. The reply still carries the full day_end, so the session's
      // bounds do not shrink with the requested range.
      auto rows = aggregate::flow::tpo_rows(flow, day, std::min(day_end, to), group, mask, period);
      // One day's error drops the whole reply, including the sessions already built.
      if (!rows) {
        return std::unexpected(std::move(rows.error()));
      }
      // The record type is spelled out because a span parameter cannot be deduced from a vector.
      sessions.push_back(boost::json::object{{"start", day}, {"end", day_end}, {"rows", values_of<aggregate::TpoRow>(*rows)}});
    }
    return boost::json::object{{"sessions", std::move(sessions)}, {"tick", tick_of(flow)}};
  });
}

// Divides the range by 48, rounding up, raises the share to the default period if that is longer
// and cuts the result to whole minutes. A span of 345600000 ms, 96 hours, has a share of 7200000
// ms, two hours. An empty or reversed range counts as one minute, a share of 1250 ms before the
// default is applied.
std::int64_t tpo_range_period_ms(std::int64_t from, std::int64_t to) {
  const auto span = types::sat_sub(to, from);
  const auto covered = std::max(span, minute_ms);
  const auto share = types::sat_add(covered, tpo_periods_per_range - 1) / tpo_periods_per_range;
  return std::max(share, default_tpo_period_ms) / minute_ms * minute_ms;
}

Reply tpo_range(hub::SymbolRegistry& symbols, std::string symbol, std::int64_t from, std::int64_t to,
                std::int64_t group, std::uint32_t mask) {
  return read_locked(symbols, symbol, [&](const aggregate::FlowState& flow) -> std::expected<boost::json::object, std::string> {
    const auto period = tpo_range_period_ms(from, to);
    // One block over the whole range, with no session cuts. The chosen period goes into the reply
    // because the caller did not pass one.
    auto rows = aggregate::flow::tpo_rows(flow, from, to, group, mask, period);
    if (!rows) {
      return std::unexpected(std::move(rows.error()));
    }
    return boost::json::object{{"rows", values_of<aggregate::TpoRow>(*rows)}, {"period_ms", period}, {"tick", tick_of(flow)}};
  });
}

Reply bar_stats(hub::SymbolRegistry& symbols, std::string symbol, std::int64_t tf_min, std::int64_t from,
                std::int64_t to, std::uint32_t mask) {
  return read_locked(symbols, symbol, [&](const aggregate::FlowState& flow) -> std::expected<boost::json::object, std::string> {
    // bucket_stats can refuse the request, and its error text becomes the reply unchanged.
    auto bars = aggregate::flow::bucket_stats(flow, types::sat_mul(tf_min, minute_ms), from, to, mask);
    if (!bars) {
      return std::unexpected(std::move(bars.error()));
    }
    return boost::json::object{{"bars", values_of<aggregate::BarStats>(*bars)}};
  });
}

}  // namespace kestrune::commands
