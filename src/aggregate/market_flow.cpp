#include "aggregate/market_flow.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "types/checked_math.hpp"

namespace kestrune::aggregate::flow {

namespace {

constexpr std::int64_t day_ms = 86400000;

using Cumulative = std::array<double, source_count>;

enum class Anchor { range_start, manual, session, rolling };

Anchor anchor_of(std::string_view mode) {
  if (mode == "manual") {
    return Anchor::manual;
  }
  if (mode == "session") {
    return Anchor::session;
  }
  if (mode == "rolling") {
    return Anchor::rolling;
  }
  return Anchor::range_start;
}

std::int64_t session_start(std::int64_t t, std::int64_t session_off) {
  return types::sat_add(session_off, types::sat_mul(types::floor_div(types::sat_sub(t, session_off), day_ms), day_ms));
}

// Where the cumulative sum of the bar [start, end) counts from.
std::int64_t anchor_time(Anchor anchor, std::int64_t start, std::int64_t end, std::int64_t first_bar,
                         const CvdRequest& request) {
  switch (anchor) {
    case Anchor::manual:
      return request.param;
    case Anchor::session:
      return session_start(start, request.session_off);
    case Anchor::rolling:
      return types::sat_sub(end, request.param);
    case Anchor::range_start:
      break;
  }
  return first_bar;
}

// Running sums after each stored minute of the pass: cum(x) is the array after every minute that starts before x.
class CumulativeMinutes {
 public:
  CumulativeMinutes(const FlowState& state, std::int64_t from, std::int64_t to, std::uint32_t mask, bool usd) {
    Cumulative running{};
    sums_.push_back(running);
    const auto [first, last] = minutes_in(state, from, to);
    for (auto minute = first; minute != last; ++minute) {
      for (const auto& stats : minute->second.sources) {
        if (types::mask_selects(mask, stats.source)) {
          running[stats.source] += usd ? stats.buy_usd - stats.sell_usd : stats.buy_vol - stats.sell_vol;
        }
      }
      starts_.push_back(minute->first);
      sums_.push_back(running);
    }
  }

  const Cumulative& at(std::int64_t x) const {
    return sums_[static_cast<std::size_t>(std::ranges::lower_bound(starts_, x) - starts_.begin())];
  }

 private:
  std::vector<std::int64_t> starts_;
  std::vector<Cumulative> sums_;
};

struct Group {
  const char* name;
  std::uint32_t mask;
};
constexpr std::array<Group, 3> groups{{{"perp", types::perp_mask}, {"spot", types::spot_mask}, {"all", types::all_mask}}};

double sum_over(std::uint32_t selected, const Cumulative& end, const Cumulative& anchor) {
  double sum = 0;
  for (types::SourceId source = 0; source < source_count; ++source) {
    if (types::mask_selects(selected, source)) {
      sum += end[source] - anchor[source];
    }
  }
  return sum;
}

}  // namespace

std::expected<types::CvdSeries, std::string> market_flow(const FlowState& state, const CvdRequest& request) {
  const std::int64_t tf = request.tf;
  if (tf <= 0 || tf > max_bar_ms) {
    return std::unexpected(std::string(bad_bar_request));
  }
  types::CvdSeries series;
  series.buffer_start = state.buffer_start();
  const std::int64_t first_bar = bucket_start(request.from, tf);
  if (first_bar >= request.to) {
    return series;
  }
  // Bars run over the calendar range, so their number is checked before any is built.
  const std::uint64_t span = static_cast<std::uint64_t>(request.to) - static_cast<std::uint64_t>(first_bar);
  const std::uint64_t bar_count = span / static_cast<std::uint64_t>(tf) + (span % static_cast<std::uint64_t>(tf) != 0);
  if (bar_count > max_bars) {
    return std::unexpected(too_many_bars());
  }

  const Anchor anchor = anchor_of(request.mode);
  // The pass starts early enough for the first bar's anchor; every later anchor lies at or after it.
  const std::int64_t pass_start = std::min(first_bar, anchor_time(anchor, first_bar, first_bar, first_bar, request));
  const CumulativeMinutes cum(state, std::max(minute_floor(series.buffer_start), pass_start), request.to,
                              request.mask, request.usd);

  struct SourceSeries {
    std::vector<double> cvd;
    std::vector<double> delta;
  };
  std::array<std::optional<SourceSeries>, source_count> sources;
  std::array<std::vector<double>*, groups.size()> group_cvd{};
  std::array<std::vector<double>*, groups.size()> group_delta{};
  for (std::size_t index = 0; index < groups.size(); ++index) {
    group_cvd[index] = &series.cvd[groups[index].name];
    group_delta[index] = &series.delta[groups[index].name];
  }

  const auto bars = static_cast<std::size_t>(bar_count);
  for (std::size_t bar = 0; bar < bars; ++bar) {
    const std::int64_t start = first_bar + static_cast<std::int64_t>(bar) * tf;
    const std::int64_t end = types::sat_add(start, tf);
    const Cumulative& at_end = cum.at(end);
    const Cumulative& at_start = cum.at(start);
    const Cumulative& at_anchor = cum.at(anchor_time(anchor, start, end, first_bar, request));
    series.t.push_back(start);
    for (std::size_t index = 0; index < groups.size(); ++index) {
      const std::uint32_t selected = groups[index].mask & request.mask;
      group_cvd[index]->push_back(sum_over(selected, at_end, at_anchor));
      group_delta[index]->push_back(sum_over(selected, at_end, at_start));
    }
    for (types::SourceId source = 0; source < source_count; ++source) {
      if (!types::mask_selects(request.mask, source) ||
          (at_end[source] == 0 && at_start[source] == 0 && at_anchor[source] == 0)) {
        continue;
      }
      auto& one = sources[source];
      if (!one) {
        // A source that starts late is padded with zeros for the bars before it.
        one = SourceSeries{std::vector<double>(bar, 0.0), std::vector<double>(bar, 0.0)};
      }
      one->cvd.push_back(at_end[source] - at_anchor[source]);
      one->delta.push_back(at_end[source] - at_start[source]);
    }
  }
  for (types::SourceId source = 0; source < source_count; ++source) {
    // A source series that missed a bar after it began would not line up with t: it is left out.
    if (sources[source] && sources[source]->cvd.size() == bars) {
      const std::string name = types::source_label(source);
      series.cvd[name] = std::move(sources[source]->cvd);
      series.delta[name] = std::move(sources[source]->delta);
    }
  }
  return series;
}

}  // namespace kestrune::aggregate::flow
