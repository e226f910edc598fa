#include "analyzer/measure_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analyzer/detect.hpp"
#include "analyzer/series_slices.hpp"
#include "types/symbols.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

namespace json = boost::json;
using types::day_ms;
using types::hour_ms;
using types::minute_ms;

constexpr std::int64_t lead_in_ms = 30 * minute_ms;
constexpr std::int64_t trade_age_ms = 169'200'000;  // 47 hours: Binance serves trades for about two days
constexpr std::int64_t prior_move_span_ms = 3 * day_ms;
constexpr std::array onchain_kinds = {"deposit", "withdrawal", "wallet",   "to_cold", "to_hot",
                                      "ex_to_ex", "internal",  "contract", "mint",    "burn"};
constexpr std::array footprint_kinds = {"exhaustion", "absorption", "stacked_imbalance"};

json::value number(double value) { return std::isfinite(value) ? json::value(value) : json::value(nullptr); }
json::value number(std::optional<double> value) { return value ? number(*value) : json::value(nullptr); }
std::optional<double> rounded(std::optional<double> value, int decimals) {
  return value ? std::optional(round_to(*value, decimals)) : std::nullopt;
}

// The value of the last point at or before x_ms.
template <class Point>
std::optional<double> value_at(std::span<const Point> points, std::int64_t x_ms) {
  const auto after = std::partition_point(points.begin(), points.end(), [&](const Point& p) { return p.ts <= x_ms; });
  if (after == points.begin()) return std::nullopt;
  return std::prev(after)->value;
}

// The close of the last candle that closed by x_ms.
std::optional<double> closed_close(std::span<const Kline> minutes, std::int64_t x_ms) {
  const auto after = std::partition_point(minutes.begin(), minutes.end(),
                                          [&](const Kline& k) { return k.open_time <= x_ms - minute_ms; });
  if (after == minutes.begin()) return std::nullopt;
  return std::prev(after)->close;
}

std::optional<double> realized_volatility(std::span<const Kline> hourly, std::int64_t x_ms) {
  auto closes = closes_closed_by(hourly, x_ms);
  if (closes.size() > 25) closes.erase(closes.begin(), closes.end() - 25);
  return hourly_volatility_pct(closes);
}

std::optional<double> pct_change(std::optional<double> now, std::optional<double> then) {
  if (!now || !then || !(*then > 0)) return std::nullopt;
  return (*now / *then - 1) * 100;
}

std::optional<double> net_taker_flow(std::span<const Kline> candles) {
  double net = 0;
  double quote = 0;
  for (const auto& k : candles) {
    net += 2 * k.taker_buy_quote - k.quote_volume;
    quote += k.quote_volume;
  }
  if (!(quote > 0)) return std::nullopt;
  return net / quote;
}

bool diverges(double perp, double spot) {
  return std::abs(perp) >= 0.05 && std::abs(spot) >= 0.05 && (perp > 0) != (spot > 0);
}

// A pair of flags from one optional value: high at or above `high`, low at or below `low`.
void flag_pair(std::map<std::string, bool>& flags, const char* high_name, const char* low_name,
               std::optional<double> value, double high, double low) {
  if (!value) return;
  flags[high_name] = *value >= high;
  flags[low_name] = *value <= low;
}

bool text_is(const json::value& value, std::string_view key, std::string_view want) {
  const auto* object = value.if_object();
  if (object == nullptr) return false;
  const auto* member = object->if_contains(key);
  return member != nullptr && member->is_string() && member->get_string() == want;
}

// Objects written in byte order of their keys, all the way down.
json::value sorted(json::value value) {
  if (auto* array = value.if_array()) {
    for (auto& element : *array) element = sorted(std::move(element));
    return value;
  }
  auto* object = value.if_object();
  if (object == nullptr) return value;
  std::vector<std::pair<std::string, json::value>> members;
  for (auto& member : *object) members.emplace_back(std::string(member.key()), sorted(std::move(member.value())));
  std::ranges::sort(members, {}, &std::pair<std::string, json::value>::first);
  json::object out;
  for (auto& [key, member] : members) out.emplace(key, std::move(member));
  return out;
}

struct Bounds {
  std::int64_t t = 0;
  std::int64_t pre = 0;
  std::int64_t window_end = 0;
  std::int64_t horizon = 0;  // of the footprint
};

Bounds bounds_of(std::int64_t t, const std::optional<Move>& move, std::int64_t period_end) {
  if (!move) return {t, t - lead_in_ms, t, t};
  const std::int64_t end = std::clamp(period_end, move->end + minute_ms, move->end + 31 * minute_ms);
  return {t, t - lead_in_ms, end, move->end + 6 * minute_ms};
}

json::array price_candles(std::span<const Kline> minutes, const Bounds& b, double reference_open) {
  json::array out;
  for (std::int64_t bucket = b.pre; bucket < b.window_end; bucket += 5 * minute_ms) {
    const auto candles = klines_in_range(minutes, bucket, bucket + 5 * minute_ms);
    if (candles.empty()) continue;
    double high = std::numeric_limits<double>::lowest();
    double low = std::numeric_limits<double>::max();
    for (const auto& k : candles) {
      if (!std::isnan(k.high)) high = std::max(high, k.high);
      if (!std::isnan(k.low)) low = std::min(low, k.low);
    }
    const double close = candles.back().close;
    json::object candle;
    candle["t"] = bucket;
    candle["o"] = number(candles.front().open);
    candle["h"] = number(high);
    candle["l"] = number(low);
    candle["c"] = number(close);
    candle["pct"] = number(reference_open > 0 ? round_to((close / reference_open - 1) * 100, 2) : 0.0);
    out.emplace_back(std::move(candle));
  }
  return out;
}

json::array market_rows(const SymbolHistory& h, const Bounds& b, double avg_minute_volume) {
  json::array out;
  const auto oi_pre = value_at<FuturesDataPoint>(h.oi, b.pre);
  for (std::int64_t m = b.pre;;) {
    const auto oi = value_at<FuturesDataPoint>(h.oi, m);
    const auto mark = value_at<PricePoint>(h.mark, m);
    const auto index = value_at<PricePoint>(h.index, m);
    std::optional<double> basis;
    if (mark && index && *index > 0) basis = round_to((*mark / *index - 1) * 100, 4);
    std::optional<double> vol_x;
    if (avg_minute_volume > 0) {
      double quote = 0;
      for (const auto& k : klines_in_range(h.perp_1m, m - 10 * minute_ms, m)) quote += k.quote_volume;
      vol_x = round_to(quote / (10 * avg_minute_volume), 2);
    }
    json::object row;
    row["t"] = m;
    row["price"] = number(closed_close(h.perp_1m, m));
    row["oi_usd"] = number(rounded(oi, 0));
    row["oi_change_pct"] = number(rounded(pct_change(oi, oi_pre), 2));
    row["glsr"] = number(rounded(value_at<FuturesDataPoint>(h.glsr, m), 4));
    row["ttar"] = number(rounded(value_at<FuturesDataPoint>(h.ttar, m), 4));
    row["ttpr"] = number(rounded(value_at<FuturesDataPoint>(h.ttpr, m), 4));
    row["taker"] = number(rounded(value_at<FuturesDataPoint>(h.taker, m), 4));
    row["funding"] = number(value_at<PricePoint>(h.funding, m));
    row["basis_pct"] = number(basis);
    row["vol_x"] = number(vol_x);
    row["rsi_1h"] = number(rounded(rsi_1h_at(h.perp_1h, h.perp_1m, m), 2));
    row["rv_1h"] = number(rounded(realized_volatility(h.perp_1h, m), 2));
    out.emplace_back(std::move(row));
    if (m >= b.window_end) break;
    m = std::min(m + 10 * minute_ms, b.window_end);
  }
  return out;
}

json::object cvd_object(const SymbolHistory& h, const Bounds& b, std::optional<double> perp_net,
                        std::optional<double> spot_net) {
  const std::int64_t series_end = std::max(b.t, b.window_end);
  json::object cvd;
  cvd["t0"] = b.pre;
  cvd["step"] = minute_ms;
  auto series = [&](std::span<const Kline> candles) {
    json::array values;
    for (double v : minute_cvd_series(candles, b.pre, series_end)) values.emplace_back(number(v));
    return values;
  };
  cvd["perp"] = series(h.perp_1m);
  cvd["spot"] = h.spot_1m ? json::value(series(*h.spot_1m)) : json::value(nullptr);
  cvd["spot_symbol"] = h.spot_1m ? json::value(h.spot_symbol) : json::value(nullptr);
  cvd["perp_net_pre"] = number(rounded(perp_net, 4));
  cvd["spot_net_pre"] = number(rounded(spot_net, 4));
  cvd["divergence"] = perp_net && spot_net ? json::value(diverges(*perp_net, *spot_net)) : json::value(nullptr);
  return cvd;
}

json::object onchain_object(const SymbolHistory& h, const Bounds& b, std::span<const Move> moves,
                            const UniverseEntry& entry, const OnchainReads& reads,
                            std::map<std::string, bool>& flags) {
  std::optional<std::int64_t> prior;
  auto consider = [&](const Move& m) {
    if (std::max(m.end, m.peak) < b.pre && m.start >= b.t - prior_move_span_ms)
      prior = std::max(prior.value_or(m.start), m.start);
  };
  for (const auto& m : h.earlier_moves) consider(m);
  for (const auto& m : moves) consider(m);
  const std::int64_t from = prior ? b.t - 4 * hour_ms : b.t - prior_move_span_ms;
  const auto texts = reads.range ? reads.range(entry.symbol, from, std::max(b.t, b.window_end))
                                 : std::vector<std::string>{};
  const auto alerts = parse_stored_json(texts);
  const bool watcher = reads.count && reads.count(from, b.t) > 0;
  const auto before = events_before(alerts, b.t);
  flags["prior_move"] = prior.has_value();
  if (watcher || !before.empty()) {
    flags["onchain_any"] = !before.empty();
    flags["onchain_high"] =
        std::ranges::any_of(before, [](const json::value* a) { return text_is(*a, "severity", "high"); });
    for (const char* kind : onchain_kinds)
      flags[fmt::format("onchain:{}", kind)] =
          std::ranges::any_of(before, [&](const json::value* a) { return text_is(*a, "kind", kind); });
  }
  json::object out;
  out["from"] = from;
  out["lookback"] = prior ? "4h" : "3d";
  out["prior_move"] = prior ? json::value(*prior) : json::value(nullptr);
  out["watcher_had_alerts"] = watcher;
  out["alerts"] = json::array(alerts.begin(), alerts.end());
  return out;
}

json::object footprint_object(const SymbolHistory& h, const Bounds& b, const UniverseEntry& entry,
                              const RunContext& run, std::int64_t now_ms, std::map<std::string, bool>& flags) {
  if (!run.params.footprint) return {{"status", "off"}};
  if (b.pre < now_ms - trade_age_ms)
    return {{"status", "too_old"}, {"note", "Binance serves trades for about the last 2 days"}};
  const auto found = std::ranges::find_if(
      h.footprint, [&](const FootprintWindow& w) { return w.from <= b.pre && w.to >= b.horizon; });
  if (found == h.footprint.end()) return {{"status", "error"}, {"note", "no trades fetched for this window"}};
  const std::vector<json::value> all(found->signals.begin(), found->signals.end());
  const auto kept = events_in_time_range(all, b.pre, b.horizon);
  if ((found->status == "ok" || found->status == "truncated") && found->covered_to >= b.t - minute_ms) {
    for (const char* kind : footprint_kinds)
      for (const char* side : {"bull", "bear"})
        flags[fmt::format("fp:{}:{}", kind, side)] = std::ranges::any_of(kept, [&](const json::value& s) {
          return s.at("t").as_int64() < b.t && text_is(s, "kind", kind) && text_is(s, "side", side);
        });
  }
  const bool nearly_covered = found->covered_to >= b.horizon - minute_ms;
  json::object out;
  out["status"] = found->status == "truncated" && nearly_covered ? "ok" : found->status;
  out["note"] = found->note;
  out["to"] = b.horizon;
  out["covered_to"] = std::min(found->covered_to, b.horizon);
  out["trades"] = found->trades;
  out["group"] = found->group;
  out["tick"] = number(entry.tick_size);
  out["signals"] = json::array(kept.begin(), kept.end());
  return out;
}

}  // namespace

std::optional<double> rsi_1h_at(std::span<const Kline> hourly, std::span<const Kline> minutes, std::int64_t x_ms) {
  const auto current = closed_close(minutes, x_ms);
  if (!current) return std::nullopt;
  auto closes = closes_closed_by(hourly, x_ms);
  closes.push_back(*current);
  constexpr std::size_t period = 14;
  if (closes.size() < period + 1) return std::nullopt;
  double gain = 0;
  double loss = 0;
  for (std::size_t i = 1; i < closes.size(); ++i) {
    const double d = closes[i] - closes[i - 1];
    const double up = d > 0 ? d : 0;
    const double down = d < 0 ? -d : 0;
    if (i <= period) {
      gain += up / period;
      loss += down / period;
    } else {
      gain = (gain * (period - 1) + up) / period;
      loss = (loss * (period - 1) + down) / period;
    }
  }
  if (loss == 0) return 100.0;
  return 100 - 100 / (1 + gain / loss);
}

WindowMeasure measure_window(const SymbolHistory& h, std::int64_t t_ms, const std::optional<Move>& move,
                             std::span<const Move> moves, const UniverseEntry& entry, const RunContext& run,
                             const OnchainReads& onchain, std::int64_t now_ms) {
  const Bounds b = bounds_of(t_ms, move, run.period_end);
  const auto base = types::spot_symbol_for_perp(entry.symbol).base;
  std::map<std::string, bool> flags;

  const auto day_before = klines_in_range(h.perp_1m, b.pre - day_ms, b.pre);
  double avg = 0;
  for (const auto& k : day_before) avg += k.quote_volume;
  if (!day_before.empty()) avg /= static_cast<double>(day_before.size());
  const auto pre_window = klines_in_range(h.perp_1m, b.pre, b.t);
  const auto from_pre = klines_in_range(h.perp_1m, b.pre, std::numeric_limits<std::int64_t>::max());
  const double reference_open = from_pre.empty() ? 0 : from_pre.front().open;

  const auto perp_net = net_taker_flow(pre_window);
  const auto spot_net = h.spot_1m ? net_taker_flow(klines_in_range(*h.spot_1m, b.pre, b.t)) : std::nullopt;

  const auto oi_change = pct_change(value_at<FuturesDataPoint>(h.oi, b.t), value_at<FuturesDataPoint>(h.oi, b.pre));
  if (oi_change) {
    flags["oi_up"] = *oi_change >= 2;
    flags["oi_down"] = *oi_change <= -2;
  }
  const auto glsr = value_at<FuturesDataPoint>(h.glsr, b.t);
  flag_pair(flags, "ls_high", "ls_low", glsr, 2.5, 0.8);
  const auto ttpr = value_at<FuturesDataPoint>(h.ttpr, b.t);
  flag_pair(flags, "top_ls_high", "top_ls_low", ttpr, 2.5, 0.8);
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
  if (avg > 0 && !pre_window.empty())
    flags["vol_spike"] = std::ranges::any_of(pre_window, [&](const Kline& k) { return k.quote_volume >= 5 * avg; });
  const auto rsi = rsi_1h_at(h.perp_1h, h.perp_1m, b.t);
  flag_pair(flags, "rsi_high", "rsi_low", rsi, 70, 30);
  flag_pair(flags, "perp_net_buy", "perp_net_sell", perp_net, 0.05, -0.05);
  flag_pair(flags, "spot_net_buy", "spot_net_sell", spot_net, 0.05, -0.05);
  if (perp_net && spot_net) flags["cvd_divergence"] = diverges(*perp_net, *spot_net);

  json::object at_start;
  at_start["oi_change_pct"] = number(rounded(oi_change, 2));
  at_start["glsr"] = number(rounded(glsr, 4));
  at_start["ttpr"] = number(rounded(ttpr, 4));
  at_start["taker_pre"] = number(rounded(taker_pre, 4));
  at_start["funding"] = number(funding);
  at_start["rsi_1h"] = number(rounded(rsi, 2));
  at_start["vol_avg_min_usd"] = number(round_to(avg, 0));
  const auto* mcaps = run.mcaps.if_object();
  const auto* mcap = mcaps != nullptr ? mcaps->if_contains(base) : nullptr;
  at_start["mcap_now"] = mcap != nullptr ? *mcap : json::value(nullptr);

  json::object doc;
  doc["symbol"] = entry.symbol;
  doc["start"] = b.t;
  doc["t0"] = b.pre;
  doc["t1"] = b.window_end;
  doc["price"] = price_candles(h.perp_1m, b, reference_open);
  doc["market"] = market_rows(h, b, avg);
  doc["cvd"] = cvd_object(h, b, perp_net, spot_net);
  doc["onchain"] = onchain_object(h, b, moves, entry, onchain, flags);
  const auto* unlock_reply = run.unlocks.if_object();
  const auto* items = unlock_reply != nullptr ? unlock_reply->if_contains("items") : nullptr;
  const auto unlocks = items != nullptr && items->is_array()
                           ? collect_unlock_context(items->get_array(), entry.symbol, b.t)
                           : json::array{};
  if (run.has_unlocks) flags["unlock_7d"] = !unlocks.empty();
  doc["unlocks"] = unlocks;
  doc["footprint"] = footprint_object(h, b, entry, run, now_ms, flags);
  doc["at_start"] = std::move(at_start);
  if (move) {
    doc["dir"] = move->dir == 0 ? "up" : "down";
    doc["end"] = move->end;
    doc["peak"] = move->peak;
    doc["from"] = number(move->from);
    doc["to"] = number(move->to);
    doc["pct"] = number(round_to(move->pct, 2));
    doc["minutes"] = std::max<std::int64_t>(1, (move->end - move->start) / minute_ms);
    doc["id"] = fmt::format("{}-{}", entry.symbol, move->start / 1000);
  }
  return {sorted(std::move(doc)).as_object(), std::move(flags)};
}

}  // namespace kestrune::analyzer
