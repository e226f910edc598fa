/*
 * Turns the trades taken for one view into the JSON of its flow event. The totals and the count
 * run over the whole batch, the rows pass through a cap, and the price block picks its trades by
 * source. Nothing is kept between calls, so the figures describe this batch alone.
 */
#include "hub/flow_event.hpp"

#include <algorithm>
#include <optional>

#include "aggregate/flow_state.hpp"
#include "types/json_write.hpp"

namespace kestrune::hub {

namespace {

// Its volume travels beside the primary market's prices.
constexpr types::SourceId volume_spot = types::source_id(types::venue_with(&types::VenueInfo::spot_volume_source),
                                                         /*spot=*/true);

boost::json::value primary_prices(std::span<const types::Trade> taken, types::SourceId primary) {
  std::optional<double> last;
  double high = 0;
  double low = 0;
  double vol = 0;
  double buy_vol = 0;
  double spot_vol = 0;
  double spot_buy_vol = 0;
  for (const auto& trade : taken) {
    const auto source = types::source_id(trade.venue, trade.spot);
    // Counted ahead of the primary filter, which would skip these trades; the sums are still
    // dropped when no primary trade gives a price.
    if (source == volume_spot) {
      spot_vol += trade.sz;
      spot_buy_vol += trade.side == 0 ? trade.sz : 0.0;
    }
    if (source != primary || !(trade.px > 0)) {
      continue;
    }
    // An empty last marks the first price, which seeds both extremes so that low does not stick at
    // 0; last must therefore be set after them. Prices 100, 98, 101 give high 101, low 98, last
    // 101.
    high = last ? std::max(high, trade.px) : trade.px;
    low = last ? std::min(low, trade.px) : trade.px;
    last = trade.px;
    vol += trade.sz;
    buy_vol += trade.side == 0 ? trade.sz : 0.0;
  }
  if (!last) {
    return nullptr;
  }
  return boost::json::object{{"last", types::f64_value(*last)},      {"hi", types::f64_value(high)},
                             {"lo", types::f64_value(low)},          {"vol", types::f64_value(vol)},
                             {"bvol", types::f64_value(buy_vol)},    {"svol", types::f64_value(spot_vol)},
                             {"sbvol", types::f64_value(spot_buy_vol)}};
}

}  // namespace

std::vector<types::Trade> flow_rows(std::span<const types::Trade> taken) {
  std::vector<types::Trade> rows(taken.begin(), taken.end());
  if (rows.size() <= flow_rows_limit) {
    return rows;
  }
  std::ranges::stable_sort(rows, [](const types::Trade& a, const types::Trade& b) { return a.px * a.sz > b.px * b.sz; });
  rows.resize(flow_rows_limit);
  // Only the time is compared, so kept trades of the same millisecond stay in notional order,
  // largest first.
  std::ranges::stable_sort(rows, [](const types::Trade& a, const types::Trade& b) { return a.ts < b.ts; });
  return rows;
}

boost::json::value flow_payload(const types::ViewSub& view, std::span<const types::Trade> taken,
                                boost::json::array bars, types::SourceId primary) {
  double buy = 0;
  double sell = 0;
  for (const auto& trade : taken) {
    (trade.side == 0 ? buy : sell) += trade.sz;
  }
  // The count is taken before the cap: 1000 trades give n 1000 beside 400 rows.
  return boost::json::object{
      {"symbol", view.symbol},
      {"tf_min", view.tf_min},
      {"group", view.group},
      {"mask", view.mask},
      {"bars", std::move(bars)},
      {"trades", aggregate::flow::rows_to_json(flow_rows(taken))},
      {"n", taken.size()},
      {"buy", types::f64_value(buy)},
      {"sell", types::f64_value(sell)},
      {"px", primary_prices(taken, primary)},
  };
}

}  // namespace kestrune::hub
