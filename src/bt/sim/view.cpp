/*
 * Converts a trade's state into what the page shows, then writes it as JSON. trade_view applies
 * the Display to prices, times and log texts while copying them into a TradeView, and
 * TradeView::to_json writes those values without further scaling. Results in R and USD are worked
 * out from real prices, so the price scale does not touch them. log_to_json bypasses the Display
 * and writes the log as stored.
 */
#include "bt/sim/view.hpp"

#include "bt/sim/price_token.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt::sim {
namespace {

constexpr std::int64_t ms_per_second = 1000;

std::vector<TpView> scaled_tp_levels(const TradeState& trade, const Display& display) {
  std::vector<TpView> out;
  // tp_done has three flags in the plan's target order; validate_plan refuses a fourth target,
  // which keeps the index in range.
  for (std::size_t i = 0; i < trade.plan.tps.size(); ++i) {
    out.push_back({display.price(trade.plan.tps[i].price), trade.plan.tps[i].pct, trade.tp_done[i]});
  }
  return out;
}

std::vector<LogView> collect_trade_lines(const TradeState& trade, const Display& display) {
  std::vector<LogView> out;
  out.reserve(trade.log.size());
  for (const auto& line : trade.log) {
    // The rewriting goes into a new string, so the trade's own log keeps its tokens and can be
    // shown again at another scale.
    out.push_back({display.time(line.time_ms), rewrite_price_tokens(line.text, display.price_scale)});
  }
  return out;
}

// A market entry has no price and stays empty instead of turning into 0.
std::optional<double> scaled(const std::optional<double>& price, const Display& display) {
  return price ? std::optional(display.price(*price)) : std::nullopt;
}

}  // namespace

std::int64_t Display::time(std::int64_t real_ms) const {
  // With an offset of 60, 1999 ms becomes 1 + 60 = 61 seconds.
  return types::sat_add(real_ms / ms_per_second, time_offset_s);
}

TradeView trade_view(const TradeState& trade, std::optional<double> price, const Display& display) {
  const auto& plan = trade.plan;
  // Funding is negative when paid, so it is added while fees are subtracted: a gross 150 with fees
  // of 5, funding of -1 and an r_usd of 100 gives a realized_r of 1.44. The sl field follows the
  // moving stop, whereas initial_sl stays at the plan's.
  TradeView view{.status = trade.status,
                 .side = plan.side,
                 .entry1 = scaled(plan.entry1.price, display),
                 .entry2 = plan.entry2 ? scaled(plan.entry2->price, display) : std::nullopt,
                 .entry1_pct = plan.entry1.pct,
                 .entry2_pct = plan.entry2 ? plan.entry2->pct : 0.0,
                 .sl = display.price(trade.stop),
                 .initial_sl = display.price(plan.sl),
                 .tps = scaled_tp_levels(trade, display),
                 .be_after_tp1 = plan.be_after_tp1,
                 .pos_notional = trade.qty * trade.avg_entry,
                 .r_usd = trade.r_usd,
                 .realized_r = (trade.realized - trade.fees + trade.funding) / trade.r_usd,
                 .fees = trade.fees,
                 .funding = trade.funding,
                 .log = collect_trade_lines(trade, display),
                 .tag = plan.tag,
                 .note = plan.note,
                 .close_reason = trade.close_reason,
                 .queued_orders = trade.queued.size(),
                 .pending_entries = trade.pending.size()};
  // The first fill time outlives the position, so a closed trade with no quantity left still shows
  // its average entry. Before any fill the average is a meaningless 0, and the field stays empty.
  if (trade.first_fill_ms || trade.qty != 0) {
    view.avg_entry = display.price(trade.avg_entry);
  }
  if (price && trade.qty > 0) {
    // Both prices must be real here, as scaling one of them would distort the result. A long of 20
    // units from 100, valued at 103 with an r_usd of 100, stands at 3 * 20 / 100 = 0.6 R.
    view.unrealized_r = (*price - trade.avg_entry) * direction(plan.side) * trade.qty / trade.r_usd;
  }
  for (const auto& fill : trade.fills) {
    // The notional multiplies the real price by the quantity, unlike the price beside it, because
    // it is money.
    view.fills.push_back({display.time(fill.time_ms), fill.kind, display.price(fill.price), fill.price * fill.qty,
                          fill.fee, fill.pnl});
  }
  return view;
}

std::string TradeView::to_json() const {
  types::JsonText json;
  // The writer is one running chain, so each object or array opened here has to be ended in
  // reverse order before the next key.
  json.begin_object()
      .key("status").str(status_json_name(status))
      .key("side").str(side_name(side))
      .key("entry1").opt_f64(entry1)
      .key("entry2").opt_f64(entry2)
      .key("entry1_pct").f64(entry1_pct)
      .key("entry2_pct").f64(entry2_pct)
      .key("sl").f64(sl)
      .key("initial_sl").f64(initial_sl)
      .key("tps").begin_array();
  for (const auto& tp : tps) {
    json.begin_object().key("price").f64(tp.price).key("pct").f64(tp.pct).key("hit").boolean(tp.hit).end_object();
  }
  json.end_array()
      .key("be_after_tp1").boolean(be_after_tp1)
      .key("pos_notional").f64(pos_notional)
      .key("avg_entry").opt_f64(avg_entry)
      .key("r_usd").f64(r_usd)
      .key("realized_r").f64(realized_r)
      .key("unrealized_r").f64(unrealized_r)
      .key("fees").f64(fees)
      .key("funding").f64(funding)
      .key("fills").begin_array();
  for (const auto& fill : fills) {
    json.begin_object()
        .key("time").i64(fill.time)
        .key("kind").str(level_json_name(fill.kind))
        .key("price").f64(fill.price)
        .key("notional").f64(fill.notional)
        .key("fee").f64(fill.fee)
        .key("pnl").f64(fill.pnl)
        .end_object();
  }
  json.end_array().key("log").begin_array();
  for (const auto& line : log) {
    json.begin_object().key("time").i64(line.time).key("text").str(line.text).end_object();
  }
  json.end_array().key("tag").str(tag).key("note").str(note).key("close_reason");
  // The key is already written, so both branches must supply exactly one value.
  if (close_reason) {
    json.str(*close_reason);
  } else {
    json.null();
  }
  json.key("queued_orders").u64(queued_orders).key("pending_entries").u64(pending_entries).end_object();
  return json.take();
}

// Takes the stored LogLine, not the LogView, so times stay in milliseconds and a price remains a
// token such as {p:100.5}. An empty log gives an empty array.
std::string log_to_json(std::span<const LogLine> log) {
  types::JsonText json;
  json.begin_array();
  for (const auto& line : log) {
    json.begin_object().key("time_ms").i64(line.time_ms).key("text").str(line.text).end_object();
  }
  json.end_array();
  return json.take();
}

}  // namespace kestrune::bt::sim
