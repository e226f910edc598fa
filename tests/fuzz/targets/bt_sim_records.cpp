// The trainer's records as the page sends them and the replay database keeps them, picked by the first byte: a
// plan (what reads writes back the same, and a valid one runs through the simulator to a close with no quantity
// below 0), an order queued on an open trade, the simulator settings, and a stored skipped-trade result (what
// reads writes one text that reads back to itself).
#include <cmath>

#include <boost/json/parse.hpp>

#include "bt/sim/no_trade_records.hpp"
#include "bt/sim/plan.hpp"
#include "bt/sim/sim_config.hpp"
#include "bt/sim/trade.hpp"
#include "bt/sim/validate.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using namespace kestrune::bt;
using kestrune::fuzz::check;

constexpr std::int64_t placed_ms = 1704092400000;

bool finite_plan(const sim::Plan& plan) {
  bool finite = std::isfinite(plan.sl) && std::isfinite(plan.entry1.price.value_or(0)) &&
                std::isfinite(plan.entry1.pct);
  if (plan.entry2) {
    finite = finite && std::isfinite(plan.entry2->price.value_or(0)) && std::isfinite(plan.entry2->pct);
  }
  for (const auto& tp : plan.tps) {
    finite = finite && std::isfinite(tp.price) && std::isfinite(tp.pct);
  }
  return finite;
}

// Minutes swinging 20 % either side of 100, so that most plans fill, and some reach a target or the stop.
std::vector<Candle> swinging_minutes() {
  std::vector<Candle> out;
  for (std::int64_t i = 0; i < 120; ++i) {
    const double middle = 100 + 20 * std::sin(static_cast<double>(i) / 10);
    out.push_back({.open_time = placed_ms + i * minute_ms, .o = middle, .h = middle + 2, .l = middle - 2,
                   .c = middle + 1});
  }
  return out;
}

void plan(const boost::json::value& value) {
  const auto read = sim::Plan::from_value_ref(value);
  if (!read) {
    return;
  }
  if (finite_plan(*read)) {
    check(sim::Plan::from_value_ref(boost::json::parse(read->to_json())) == *read);
  }
  auto trade = sim::place_plan(*read, sim::SimConfig{}, placed_ms, 100);
  if (!trade) {
    return;
  }
  const std::vector<sim::Settlement> settlements{{placed_ms + 30 * minute_ms, 0.0001}};
  sim::run_to_horizon(*trade, swinging_minutes(), settlements);
  check(trade->status == sim::TradeStatus::closed && trade->qty >= 0 && trade->pending.empty());
}

void order(const boost::json::value& value) {
  const auto read = sim::Order::from_value_ref(value);
  if (!read) {
    return;
  }
  const sim::Plan market{.side = sim::Side::long_side, .entry1 = {.pct = 100}, .sl = 95};
  auto trade = sim::place_plan(market, sim::SimConfig{}, placed_ms, 100);
  check(trade.has_value());
  const auto minutes = swinging_minutes();
  sim::sim_step(*trade, std::span(minutes).first(1), {}, false);
  const auto lines = trade->log.size();
  if (sim::queue_order(*trade, *read, placed_ms + minute_ms)) {
    check(trade->log.size() == lines && trade->queued.empty());
    return;
  }
  sim::run_to_horizon(*trade, minutes, {});
  check(trade->status == sim::TradeStatus::closed && trade->qty >= 0);
}

void no_trade(std::string_view text) {
  const auto read = sim::NoTradeResult::read_json(text);
  if (!read) {
    return;
  }
  const auto written = read->to_json();
  const auto again = sim::NoTradeResult::read_json(written);
  check(again.has_value() && again->to_json() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto choice = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  if (choice.index == 3) {
    no_trade(choice.rest);
    return 0;
  }
  boost::system::error_code error;
  const auto value = boost::json::parse(choice.rest, error);
  if (error) {
    return 0;
  }
  switch (choice.index) {
    case 0: plan(value); break;
    case 1: order(value); break;
    default:
      if (const auto config = sim::SimConfig::from_value_ref(value); config && !config->check()) {
        check(config->r_usd() > 0);
      }
  }
  return 0;
}
