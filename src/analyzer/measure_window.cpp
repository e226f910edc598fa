/*
 * Turns one coin's fetched history into the JSON document of a single window, plus a map of true
 * or false features and the footprint's status. measure_window fixes the window's bounds, derives
 * the values at its start, sets flags from them, and then has the helpers write the candles,
 * market rows, volume deltas, on-chain alerts and footprint. Flags describe what was known by the
 * start, while the series run on to the window's end. A flag whose input is missing is left out of
 * the map, so absent means unknown and false means measured and not met. The on-chain and
 * footprint parts must be written before the feature list.
 */
#include "analyzer/measure_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analyzer/detect.hpp"
#include "analyzer/series_slices.hpp"
#include "types/json_write.hpp"
#include "types/symbols.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

namespace json = boost::json;
using types::day_ms;
using types::hour_ms;
using types::JsonText;
using types::minute_ms;

// run_symbol_job fetches from an equal lead-in before the earliest start, so the two must change
// together.
constexpr std::int64_t lead_in_ms = 30 * minute_ms;
constexpr std::int64_t trade_age_ms = 169'200'000;  // 47 hours: Binance serves trades for about two days
// Matches the three days of five-minute candles that run_symbol_job fetches before the earliest
// window start.
constexpr std::int64_t prior_move_span_ms = 3 * day_ms;
constexpr std::array onchain_kinds = {"deposit", "withdrawal", "wallet",   "to_cold", "to_hot",
                                      "ex_to_ex", "internal",  "contract", "mint",    "burn"};
constexpr std::array footprint_kinds = {"exhaustion", "absorption", "stacked_imbalance"};

// The value rounded to `decimals` places, or null when there is none.
void write_rounded(JsonText& out, std::optional<double> value, int decimals) {
  if (!value) {
    out.null();
    return;
  }
  out.f64_to_places(*value, decimals);
}

// The value of the last point at or before x_ms.
template <class Point>
std::optional<double> value_at(std::span<const Point> points, std::int64_t x_ms) {
  // A binary search, so the points must be sorted by time. A gap is bridged by the last value
  // before it, however old that is.
  const auto after = std::partition_point(points.begin(), points.end(), [&](const Point& p) { return p.ts <= x_ms; });
  if (after == points.begin()) return std::nullopt;
  return std::prev(after)->value;
}

// The close of the last candle that closed by x_ms.
std::optional<double> closed_close(std::span<const Kline> minutes, std::int64_t x_ms) {
  // A candle counts once its minute is over: at 12:05 the one opened at 12:04 is taken and the one
  // opened at 12:05 is not, so no later price leaks into an instant.
  const auto after = std::partition_point(minutes.begin(), minutes.end(),
                                          [&](const Kline& k) { return k.open_time <= x_ms - minute_ms; });
  if (after == minutes.begin()) return std::nullopt;
  return std::prev(after)->close;
}

constexpr std::size_t rsi_period = 14;
// 25 closes give 24 returns, one day of hourly changes.
constexpr std::size_t volatility_closes = 25;

// Wilder's averages of the changes of a list of closes, fed one close at a time.
struct WilderAverages {
  std::size_t closes = 0;
  double last = 0;
  double gain = 0;
  double loss = 0;

  void feed(double close) {
    if (closes > 0) {
      const double d = close - last;
      const double up = d > 0 ? d : 0;
      const double down = d < 0 ? -d : 0;
      // The first 14 changes build a plain average, a fourteenth at a time; later ones are
      // smoothed in. With a gain average of 1 and a rise of 15, the new average is (13 + 15) / 14
      // = 2.
      if (closes <= rsi_period) {
        gain += up / rsi_period;
        loss += down / rsi_period;
      } else {
        gain = (gain * (rsi_period - 1) + up) / rsi_period;
        loss = (loss * (rsi_period - 1) + down) / rsi_period;
      }
    }
    last = close;
    ++closes;
  }
  std::optional<double> rsi() const {
    // 15 closes are needed for the 14 changes of the first average.
    if (closes < rsi_period + 1) return std::nullopt;
    // Avoids a division by zero; a series without any change also lands here and reads 100.
    // Otherwise a gain of 2 against a loss of 1 gives 100 - 100 / 3, about 66.7.
    if (loss == 0) return 100.0;
    return 100 - 100 / (1 + gain / loss);
  }
};

// The RSI and the volatility of the hourly closes at the instants of one window. The instants mostly rise and
// share their closed hours, so the averages carry on from the hours already fed instead of starting over.
class HourlyIndicators {
public:
  // Keeps a view of the candles, so they must outlive this object.
  explicit HourlyIndicators(std::span<const Kline> hourly) : hourly_(hourly) {}

  std::optional<double> rsi_at(std::span<const Kline> minutes, std::int64_t x_ms) {
    const auto current = closed_close(minutes, x_ms);
    if (!current) return std::nullopt;
    const std::size_t closed = hours_closed_by(hourly_, x_ms).size();
    // Averages cannot be unwound, so an earlier instant starts them over. That happens when
    // measure_window has asked for the start of the window and the market rows then begin at the
    // lead-in.
    if (closed < fed_.closes) fed_ = {};
    while (fed_.closes < closed) fed_.feed(hourly_[fed_.closes].close);
    // The price of the hour still running goes into a copy; feeding it to fed_ would leave an
    // unfinished hour in the averages of later instants.
    auto with_current = fed_;
    with_current.feed(*current);
    return with_current.rsi();
  }

  std::optional<double> volatility_at(std::int64_t x_ms) {
    const std::size_t closed = hours_closed_by(hourly_, x_ms).size();
    // The result depends on the closed hours alone, so instants within one hour reuse it, a
    // missing result included.
    if (closed != volatility_hours_) {
      // With 30 closed hours, first is 5 and the closes 5 to 29 are used. With fewer than 25 the
      // unused tail of the array is left out of the span passed on.
      const std::size_t first = closed > volatility_closes ? closed - volatility_closes : 0;
      std::array<double, volatility_closes> closes{};
      for (std::size_t index = first; index < closed; ++index) closes[index - first] = hourly_[index].close;
      volatility_ = hourly_volatility_pct(std::span(closes).first(closed - first));
      volatility_hours_ = closed;
    }
    return volatility_;
  }

private:
  std::span<const Kline> hourly_;
  WilderAverages fed_;
  // A count no series reaches, so the first call computes.
  std::size_t volatility_hours_ = std::numeric_limits<std::size_t>::max();
  std::optional<double> volatility_;
};

std::optional<double> pct_change(std::optional<double> now, std::optional<double> then) {
  // The negated test also turns away a NaN base, along with zero and negative ones.
  if (!now || !then || !(*then > 0)) return std::nullopt;
  return (*now / *then - 1) * 100;
}

std::optional<double> net_taker_flow(std::span<const Kline> candles) {
  double net = 0;
  double quote = 0;
  for (const auto& k : candles) {
    // Taker sells are the volume less the taker buys, so buys minus sells is twice the buys less
    // the volume. 70 bought out of 100 gives 40, a net flow of 0.4.
    net += 2 * k.taker_buy_quote - k.quote_volume;
    quote += k.quote_volume;
  }
  if (!(quote > 0)) return std::nullopt;
  return net / quote;
}

bool diverges(double perp, double spot) {
  // Both flows must be clear and of opposite sign: 0.08 against -0.06 diverges, 0.08 against -0.03
  // does not.
  return std::abs(perp) >= 0.05 && std::abs(spot) >= 0.05 && (perp > 0) != (spot > 0);
}

// A pair of flags from one optional value: high at or above `high`, low at or below `low`.
void flag_pair(std::map<std::string, bool>& flags, const char* high_name, const char* low_name,
               std::optional<double> value, double high, double low) {
  // Without a value neither name is entered, which keeps unknown apart from false.
  if (!value) return;
  flags[high_name] = *value >= high;
  flags[low_name] = *value <= low;
}

bool text_is(const json::value& value, std::string_view key, std::string_view want) {
  const auto* object = value.if_object();
  // Alerts and signals are stored JSON of no guaranteed shape, so a non-object, a missing key or a
  // value that is no string counts as no match.
  if (object == nullptr) return false;
  const auto* member = object->if_contains(key);
  return member != nullptr && member->is_string() && member->get_string() == want;
}

struct Bounds {
  std::int64_t t = 0;
  std::int64_t pre = 0;
  std::int64_t window_end = 0;
  std::int64_t horizon = 0;  // of the footprint
};

Bounds bounds_of(std::int64_t t, const std::optional<Move>& move, std::int64_t period_end) {
  // Without a move the window stops at its start, and just the lead-in is measured.
  if (!move) return {t, t - lead_in_ms, t, t};
  // The window ends between 1 and 31 minutes after the move, at the period's end when that lies
  // between. job_span in history_fetch.cpp uses the same limits, so the candles fetched reach this
  // far.
  const std::int64_t end = std::clamp(period_end, move->end + minute_ms, move->end + 31 * minute_ms);
  return {t, t - lead_in_ms, end, move->end + 6 * minute_ms};
}

// Every object below is written with its keys in byte order, as the stored documents list them.

void write_price_candles(JsonText& out, std::span<const Kline> minutes, const Bounds& b, double reference_open) {
  out.begin_array();
  // Buckets are counted from the lead-in's start and not from the clock. The last one may extend
  // past the window's end, and a bucket without candles is left out instead of being written
  // empty.
  for (std::int64_t bucket = b.pre; bucket < b.window_end; bucket += 5 * minute_ms) {
    const auto candles = klines_in_range(minutes, bucket, bucket + 5 * minute_ms);
    if (candles.empty()) continue;
    double high = std::numeric_limits<double>::lowest();
    double low = std::numeric_limits<double>::max();
    for (const auto& k : candles) {
      // The NaN tests keep an unreadable high or low from deciding the bucket's extreme.
      if (!std::isnan(k.high)) high = std::max(high, k.high);
      if (!std::isnan(k.low)) low = std::min(low, k.low);
    }
    const double close = candles.back().close;
    out.begin_object();
    out.key("c").f64(close);
    out.key("h").f64(high);
    out.key("l").f64(low);
    out.key("o").f64(candles.front().open);
    // Measured from the first open of the lead-in, so the percentages of all buckets share one
    // base; without such an open they are 0.
    out.key("pct").f64_to_places(reference_open > 0 ? (close / reference_open - 1) * 100 : 0.0, 2);
    out.key("t").i64(bucket);
    out.end_object();
  }
  out.end_array();
}

void write_market_rows(JsonText& out, const SymbolHistory& h, const Bounds& b, double avg_minute_volume,
                       HourlyIndicators& hourly) {
  out.begin_array();
  // Open interest at the lead-in's start is the base of the change in every row; if it is missing,
  // the column is null throughout.
  const auto oi_pre = value_at<FuturesDataPoint>(h.oi, b.pre);
  // The exit test sits at the bottom so that one row falls exactly on the window's end. A window
  // of 35 minutes gives rows at 0, 10, 20, 30 and 35.
  for (std::int64_t m = b.pre;;) {
    const auto oi = value_at<FuturesDataPoint>(h.oi, m);
    const auto mark = value_at<PricePoint>(h.mark, m);
    const auto index = value_at<PricePoint>(h.index, m);
    std::optional<double> basis;
    if (mark && index && *index > 0) basis = (*mark / *index - 1) * 100;
    std::optional<double> vol_x;
    if (avg_minute_volume > 0) {
      double quote = 0;
      for (const auto& k : klines_in_range(h.perp_1m, m - 10 * minute_ms, m)) quote += k.quote_volume;
      // The last ten minutes against ten average minutes: 1 is the usual pace. Missing candles
      // count as no volume, since the divisor stays at ten.
      vol_x = quote / (10 * avg_minute_volume);
    }
    out.begin_object();
    write_rounded(out.key("basis_pct"), basis, 4);
    out.key("funding").opt_f64(value_at<PricePoint>(h.funding, m));
    write_rounded(out.key("glsr"), value_at<FuturesDataPoint>(h.glsr, m), 4);
    write_rounded(out.key("oi_change_pct"), pct_change(oi, oi_pre), 2);
    write_rounded(out.key("oi_usd"), oi, 0);
    out.key("price").opt_f64(closed_close(h.perp_1m, m));
    write_rounded(out.key("rsi_1h"), hourly.rsi_at(h.perp_1m, m), 2);
    write_rounded(out.key("rv_1h"), hourly.volatility_at(m), 2);
    out.key("t").i64(m);
    write_rounded(out.key("taker"), value_at<FuturesDataPoint>(h.taker, m), 4);
    write_rounded(out.key("ttar"), value_at<FuturesDataPoint>(h.ttar, m), 4);
    write_rounded(out.key("ttpr"), value_at<FuturesDataPoint>(h.ttpr, m), 4);
    write_rounded(out.key("vol_x"), vol_x, 2);
    out.end_object();
    if (m >= b.window_end) break;
    m = std::min(m + 10 * minute_ms, b.window_end);
  }
  out.end_array();
}

void write_cvd(JsonText& out, const SymbolHistory& h, const Bounds& b, std::optional<double> perp_net,
               std::optional<double> spot_net) {
  // Keeps the series at least as long as the lead-in, which ends at the window's start.
  const std::int64_t series_end = std::max(b.t, b.window_end);
  auto series = [&](std::span<const Kline> candles) {
    out.begin_array();
    for (double v : minute_cvd_series(candles, b.pre, series_end)) out.rounded_f64(v, 2);  // cents already
    out.end_array();
  };
  out.begin_object();
  out.key("divergence");
  // Null when either market has no net flow, so that a missing spot market does not read as
  // agreement.
  if (perp_net && spot_net) {
    out.boolean(diverges(*perp_net, *spot_net));
  } else {
    out.null();
  }
  out.key("perp");
  series(h.perp_1m);
  write_rounded(out.key("perp_net_pre"), perp_net, 4);
  out.key("spot");
  if (h.spot_1m) {
    series(*h.spot_1m);
  } else {
    out.null();
  }
  write_rounded(out.key("spot_net_pre"), spot_net, 4);
  out.key("spot_symbol");
  if (h.spot_1m) {
    out.str(h.spot_symbol);
  } else {
    out.null();
  }
  out.key("step").i64(minute_ms);
  out.key("t0").i64(b.pre);
  out.end_object();
}

void write_onchain(JsonText& out, const SymbolHistory& h, const Bounds& b, std::span<const Move> moves,
                   const UniverseEntry& entry, const OnchainReads& reads, std::map<std::string, bool>& flags) {
  std::optional<std::int64_t> prior;
  auto consider = [&](const Move& m) {
    // A prior move must have both ended and peaked before the lead-in, so the move being measured
    // and ones overlapping the lead-in are not counted. Of those that qualify, the latest start
    // wins.
    if (std::max(m.end, m.peak) < b.pre && m.start >= b.t - prior_move_span_ms)
      prior = std::max(prior.value_or(m.start), m.start);
  };
  for (const auto& m : h.earlier_moves) consider(m);
  for (const auto& m : moves) consider(m);
  // After a prior move just the last four hours of alerts are read, otherwise three days. The
  // "lookback" text further down repeats this choice and has to change with it.
  const std::int64_t from = prior ? b.t - 4 * hour_ms : b.t - prior_move_span_ms;
  // The reader may be unset, which gives no alerts. The range runs on to the window's end, so the
  // document also lists alerts from after the start.
  const auto texts = reads.range ? reads.range(entry.symbol, from, std::max(b.t, b.window_end))
                                 : std::vector<std::string>{};
  const auto alerts = parse_stored_json(texts);
  // The count is asked for the time range without a symbol: above zero it shows that alerts were
  // being stored then, so silence about this coin means something.
  const bool watcher = reads.count && reads.count(from, b.t) > 0;
  // The flags see the alerts before the start alone; later ones would let the outcome into the
  // features.
  const auto before = events_before(alerts, b.t);
  flags["prior_move"] = prior.has_value();
  // If nothing was stored in the range, the on-chain flags stay absent instead of false.
  if (watcher || !before.empty()) {
    flags["onchain_any"] = !before.empty();
    flags["onchain_high"] =
        std::ranges::any_of(before, [](const json::value* a) { return text_is(*a, "severity", "high"); });
    for (const char* kind : onchain_kinds)
      flags[fmt::format("onchain:{}", kind)] =
          std::ranges::any_of(before, [&](const json::value* a) { return text_is(*a, "kind", kind); });
  }
  out.begin_object();
  out.key("alerts").begin_array();
  for (const auto& alert : alerts) out.value(alert);
  out.end_array();
  out.key("from").i64(from);
  out.key("lookback").str(prior ? "4h" : "3d");
  out.key("prior_move");
  if (prior) {
    out.i64(*prior);
  } else {
    out.null();
  }
  out.key("watcher_had_alerts").boolean(watcher);
  out.end_object();
}

// Answers the status written.
std::string write_footprint(JsonText& out, const SymbolHistory& h, const Bounds& b, const UniverseEntry& entry,
                            const RunContext& run, std::int64_t now_ms, std::map<std::string, bool>& flags) {
  auto short_form = [&](std::string_view status, std::string_view note) {
    out.begin_object();
    if (!note.empty()) out.key("note").str(note);
    out.key("status").str(status);
    out.end_object();
    return std::string(status);
  };
  if (!run.params.footprint) return short_form("off", "");
  // Tested before the lookup, so an old window is reported by its age and not as a failed fetch.
  if (b.pre < now_ms - trade_age_ms) return short_form("too_old", "Binance serves trades for about the last 2 days");
  // A replayed window may be longer than this one, but it must cover the whole stretch from
  // lead-in to horizon.
  const auto found = std::ranges::find_if(
      h.footprint, [&](const FootprintWindow& w) { return w.from <= b.pre && w.to >= b.horizon; });
  if (found == h.footprint.end()) return short_form("error", "no trades fetched for this window");
  const auto kept = events_in_time_range(found->signals, b.pre, b.horizon);
  // The flags concern the time before the start, so a truncated replay serves too, provided it got
  // to within a minute of it.
  if ((found->status == "ok" || found->status == "truncated") && found->covered_to >= b.t - minute_ms) {
    for (const char* kind : footprint_kinds)
      for (const char* side : {"bull", "bear"})
        flags[fmt::format("fp:{}:{}", kind, side)] = std::ranges::any_of(kept, [&](const json::value& s) {
          return s.at("t").as_int64() < b.t && text_is(s, "kind", kind) && text_is(s, "side", side);
        });
  }
  const bool nearly_covered = found->covered_to >= b.horizon - minute_ms;
  // A replay can be cut short after this window's own horizon; if it came within a minute of that
  // horizon, nothing of note is missing here and the status is "ok".
  const std::string status = found->status == "truncated" && nearly_covered ? "ok" : found->status;
  out.begin_object();
  // Capped so that a longer shared replay does not claim coverage beyond this window.
  out.key("covered_to").i64(std::min(found->covered_to, b.horizon));
  out.key("group").i64(found->group);
  out.key("note").str(found->note);
  out.key("signals").begin_array();
  for (const auto& signal : kept) out.value(signal);
  out.end_array();
  out.key("status").str(status);
  out.key("tick").f64(entry.tick_size);
  out.key("to").i64(b.horizon);
  out.key("trades").u64(found->trades);
  out.end_object();
  return status;
}

}  // namespace

std::optional<double> rsi_1h_at(std::span<const Kline> hourly, std::span<const Kline> minutes, std::int64_t x_ms) {
  // A fresh object for one query, so the averages are built from the first hour on each call.
  return HourlyIndicators(hourly).rsi_at(minutes, x_ms);
}

WindowMeasure measure_window(const SymbolHistory& h, std::int64_t t_ms, const std::optional<Move>& move,
                             std::span<const Move> moves, const UniverseEntry& entry, const RunContext& run,
                             const OnchainReads& onchain, std::int64_t now_ms) {
  const Bounds b = bounds_of(t_ms, move, run.period_end);
  const auto base = types::spot_symbol_for_perp(entry.symbol).base;
  WindowMeasure out;
  auto& flags = out.features;

  // The day stops where the lead-in starts, so activity just before the move does not raise the
  // average it is compared with.
  const auto day_before = klines_in_range(h.perp_1m, b.pre - day_ms, b.pre);
  double avg = 0;
  for (const auto& k : day_before) avg += k.quote_volume;
  // Divided by the candles present and not by 1440, so gaps do not lower the average; with none it
  // stays 0, which switches off the volume spike and vol_x.
  if (!day_before.empty()) avg /= static_cast<double>(day_before.size());
  const auto pre_window = klines_in_range(h.perp_1m, b.pre, b.t);
  // The open end finds the first candle at or after the lead-in's start, even when the first
  // minutes are missing.
  const auto from_pre = klines_in_range(h.perp_1m, b.pre, std::numeric_limits<std::int64_t>::max());
  const double reference_open = from_pre.empty() ? 0 : from_pre.front().open;

  const auto perp_net = net_taker_flow(pre_window);
  const auto spot_net = h.spot_1m ? net_taker_flow(klines_in_range(*h.spot_1m, b.pre, b.t)) : std::nullopt;

  // The change over the thirty minutes of lead-in; 2 percent either way sets a flag.
  const auto oi_change = pct_change(value_at<FuturesDataPoint>(h.oi, b.t), value_at<FuturesDataPoint>(h.oi, b.pre));
  if (oi_change) {
    flags["oi_up"] = *oi_change >= 2;
    flags["oi_down"] = *oi_change <= -2;
  }
  const auto glsr = value_at<FuturesDataPoint>(h.glsr, b.t);
  flag_pair(flags, "ls_high", "ls_low", glsr, 2.5, 0.8);
  const auto ttpr = value_at<FuturesDataPoint>(h.ttpr, b.t);
  flag_pair(flags, "top_ls_high", "top_ls_low", ttpr, 2.5, 0.8);
  // Every point of the lead-in weighs the same, unlike the other ratios, which are read at the
  // start itself.
  const auto takers = point_values_in_range(h.taker, b.pre, b.t);
  std::optional<double> taker_pre;
  if (!takers.empty()) {
    double sum = 0;
    for (double v : takers) sum += v;
    taker_pre = sum / static_cast<double>(takers.size());
  }
  flag_pair(flags, "taker_buy", "taker_sell", taker_pre, 1.3, 0.77);
  const auto funding = value_at<PricePoint>(h.funding, b.t);
  flag_pair(flags, "funding_high", "funding_low", funding, 0.0005, -0.0005);
  // One minute is enough: with an average of 1,000 a single candle of 5,000 sets the flag. Without
  // an average or candles the flag is absent.
  if (avg > 0 && !pre_window.empty())
    flags["vol_spike"] = std::ranges::any_of(pre_window, [&](const Kline& k) { return k.quote_volume >= 5 * avg; });
  // Shared with the market rows below, which carry on from its averages.
  HourlyIndicators hourly(h.perp_1h);
  const auto rsi = hourly.rsi_at(h.perp_1m, b.t);
  flag_pair(flags, "rsi_high", "rsi_low", rsi, 70, 30);
  flag_pair(flags, "perp_net_buy", "perp_net_sell", perp_net, 0.05, -0.05);
  flag_pair(flags, "spot_net_buy", "spot_net_sell", spot_net, 0.05, -0.05);
  if (perp_net && spot_net) flags["cvd_divergence"] = diverges(*perp_net, *spot_net);

  // The flags of the on-chain alerts, the unlocks and the footprint are known only once those parts are
  // written, and "features" sorts before them: they are written apart and placed afterwards.
  JsonText onchain_text;
  write_onchain(onchain_text, h, b, moves, entry, onchain, flags);
  const auto* unlock_reply = run.unlocks.if_object();
  const auto* items = unlock_reply != nullptr ? unlock_reply->if_contains("items") : nullptr;
  // A reply that is no object, or whose items are no array, gives an empty list.
  const auto unlocks = items != nullptr && items->is_array()
                           ? collect_unlock_context(items->get_array(), entry.symbol, b.t)
                           : json::array{};
  // Set only when unlock data was loaded, since an empty list would otherwise read as no unlock
  // ahead.
  if (run.has_unlocks) flags["unlock_7d"] = !unlocks.empty();
  JsonText footprint_text;
  out.footprint_status = write_footprint(footprint_text, h, b, entry, run, now_ms, flags);

  // About 80 bytes a minute of the window (two CVD values, a fifth of a candle, a tenth of a market row), so
  // that the text grows without copying itself over.
  constexpr std::size_t bytes_per_minute = 80;
  constexpr std::size_t fixed_bytes = 1024;
  // At least the 30 minutes of lead-in, so the cast has no negative value. Such a window reserves
  // 1024 + 30 * 80 = 3,424 bytes plus the two parts already written.
  const auto window_minutes = static_cast<std::size_t>(std::max(b.t, b.window_end) - b.pre) / minute_ms;
  JsonText doc;
  doc.reserve(fixed_bytes + window_minutes * bytes_per_minute + onchain_text.text().size() +
              footprint_text.text().size());
  doc.begin_object();
  doc.key("at_start").begin_object();
  doc.key("funding").opt_f64(funding);
  write_rounded(doc.key("glsr"), glsr, 4);
  const auto* mcaps = run.mcaps.if_object();
  // Looked up by the base asset, not by the contract's symbol.
  const auto* mcap = mcaps != nullptr ? mcaps->if_contains(base) : nullptr;
  doc.key("mcap_now");
  if (mcap != nullptr) {
    doc.value(*mcap);
  } else {
    doc.null();
  }
  write_rounded(doc.key("oi_change_pct"), oi_change, 2);
  write_rounded(doc.key("rsi_1h"), rsi, 2);
  write_rounded(doc.key("taker_pre"), taker_pre, 4);
  write_rounded(doc.key("ttpr"), ttpr, 4);
  doc.key("vol_avg_min_usd").f64_to_places(avg, 0);
  doc.end_object();
  doc.key("cvd");
  write_cvd(doc, h, b, perp_net, spot_net);
  // A window without a move leaves out the move's own keys and the feature list; its flags are
  // still returned in out.features.
  if (move) {
    doc.key("dir").str(move->dir == 0 ? "up" : "down");
    doc.key("end").i64(move->end);
    doc.key("features").begin_object();
    // The map iterates in byte order, which gives the keys the order the document needs.
    for (const auto& [name, present] : flags) doc.key(name).boolean(present);
    doc.end_object();
  }
  // Already finished JSON, so it is inserted as it stands and not quoted.
  doc.key("footprint").raw(footprint_text.text());
  if (move) {
    doc.key("from").f64(move->from);
    // The start in whole seconds: BTCUSDT at 1,700,000,000,000 ms becomes BTCUSDT-1700000000.
    doc.key("id").str(fmt::format("{}-{}", entry.symbol, move->start / 1000));
  }
  doc.key("market");
  write_market_rows(doc, h, b, avg, hourly);
  // Counted between open times, so a move within a single candle would be 0 and is written as 1.
  if (move) doc.key("minutes").i64(std::max<std::int64_t>(1, (move->end - move->start) / minute_ms));
  doc.key("onchain").raw(onchain_text.text());
  if (move) {
    doc.key("pct").f64_to_places(move->pct, 2);
    doc.key("peak").i64(move->peak);
  }
  doc.key("price");
  write_price_candles(doc, h.perp_1m, b, reference_open);
  doc.key("start").i64(b.t);
  doc.key("symbol").str(entry.symbol);
  doc.key("t0").i64(b.pre);
  doc.key("t1").i64(b.window_end);
  if (move) doc.key("to").f64(move->to);
  doc.key("unlocks").begin_array();
  for (const auto& unlock : unlocks) doc.value(unlock);
  doc.end_array();
  doc.end_object();
  out.document = doc.take();
  return out;
}

}  // namespace kestrune::analyzer
