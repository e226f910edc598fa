/*
 * Turns one coin's metrics into worded flags, each with a rule name and a level, and writes a flag
 * as JSON with the level mapped to a colour and a severity. build_flags passes one vector through
 * the rules in a fixed order, which is also the order of the result. Numeric rules compare through
 * helpers that fail on an absent value, so a missing metric raises no threshold flag. The taker
 * step has to run last: it acts only on an empty vector, and then adds exactly one flag, so the
 * result holds at least one.
 */
#include "tools/coin_flags.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "tools/jsfmt.hpp"

namespace kestrune::tools {
namespace {

using Number = CoinMetrics::Number;

// A comparison with an absent value is false; NaN fails every comparison by itself.
bool at_least(const Number& value, double bound) {
  return value && *value >= bound;
}
bool at_most(const Number& value, double bound) {
  return value && *value <= bound;
}
// Strict, as is below, while at_least and at_most include the bound: 0.5 is not above 0.5, but it
// is at least 0.5.
bool above(const Number& value, double bound) {
  return value && *value > bound;
}
bool below(const Number& value, double bound) {
  return value && *value < bound;
}

// The callers here have already compared the same value, so it is present when they format it; the
// N/A text serves a caller that has made no such check.
std::string fixed(const Number& value, int decimals) {
  return value ? to_fixed_text(*value, decimals) : "N/A";
}

// Both bounds are inclusive and symmetric: 0.05 and -0.05 each raise the flag, 0.04 raises none.
// The two branches share one rule name, so a consumer tells them apart by the text.
void add_funding_extreme(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  if (at_least(r.funding_rate_8h, 0.05)) {
    flags.push_back({fmt::format("Funding is hot and positive ({} / 8h) — longs are paying a premium, signalling "
                                 "crowded long positioning.",
                                 signed_pct_text(r.funding_rate_8h, 4)),
                     "funding_extreme", FlagLevel::warn});
  } else if (at_most(r.funding_rate_8h, -0.05)) {
    flags.push_back({fmt::format("Funding is deeply negative ({} / 8h) — shorts are paying a premium, which can "
                                 "precede a short squeeze.",
                                 signed_pct_text(r.funding_rate_8h, 4)),
                     "funding_extreme", FlagLevel::warn});
  }
}

// A ratio of 10 or more warns, 2 or less is good, and 5 says nothing. The spike check stands
// outside that chain, so a ratio of 12 together with a set spike flag gives two entries.
void add_volume_flags(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  if (at_least(r.futures_spot_volume_ratio, 10)) {
    flags.push_back({fmt::format("Futures volume is {}x spot volume — price action is derivatives-driven rather "
                                 "than organic spot demand.",
                                 fixed(r.futures_spot_volume_ratio, 1)),
                     "futures_vs_spot_volume", FlagLevel::warn});
  } else if (at_most(r.futures_spot_volume_ratio, 2)) {
    flags.push_back({fmt::format("Futures volume is only {}x spot volume — relatively organic, spot-led flow.",
                                 fixed(r.futures_spot_volume_ratio, 1)),
                     "futures_vs_spot_volume", FlagLevel::good});
  }
  // The spike itself is decided before the record gets here; the ratio and the median are only
  // quoted in the text, not compared again.
  if (r.volume_spike_flag == true) {
    flags.push_back({fmt::format("24h volume is {} its trailing {}-day daily median ({}) — unusually high activity.",
                                 ratio_x_text(r.volume_24h_median_ratio), weekly_median_days,
                                 compact_usd_text(r.weekly_volume_median_usd)),
                     "volume_spike", FlagLevel::warn});
  }
}

void add_price_vs_oi(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  const auto& p = r.price_change_pct_24h;
  const auto& o = r.oi_change_pct_24h;
  // Fills the placeholders in a fixed order, price first and open interest second, so every text
  // given to it must name them in that order.
  const auto add = [&](fmt::format_string<std::string, std::string> text, FlagLevel level) {
    flags.push_back({fmt::format(text, signed_pct_text(p, 2), signed_pct_text(o, 1)), "price_vs_oi", level});
  };
  if (above(p, 0.5) && above(o, 2)) {
    add("Price is up {} while OI is up {} — fresh longs are entering with new leverage, the move has conviction "
        "(continuation bias).",
        FlagLevel::good);
  } else if (above(p, 0.5) && below(o, -2)) {
    add("Price is up {} but OI is down {} — looks like short covering rather than new demand; the rally may lack "
        "follow-through without fresh buyers.",
        FlagLevel::warn);
  } else if (below(p, -0.5) && above(o, 2)) {
    // The level follows the reading of the pair, not the direction of the price: this is the only
    // bad case, while a fall in both counts as good.
    add("Price is down {} while OI is up {} — fresh shorts are piling in with conviction; watch for a squeeze if "
        "the trend stalls.",
        FlagLevel::bad);
  } else if (below(p, -0.5) && below(o, -2)) {
    add("Price is down {} and OI is down {} — looks like leverage flushing out (liquidations / deleveraging) rather "
        "than fresh selling; often precedes stabilization.",
        FlagLevel::good);
  }
}

// The direction comes ready in the record, and a value other than the two names raises nothing.
// This rule is independent of the funding_extreme one, so a rate of 0.06 marked to_positive raises
// both.
void add_funding_flip(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  const auto now = signed_pct_text(r.funding_rate_8h, 4);
  const auto week = signed_pct_text(r.funding_avg_7d_pct, 4);
  if (r.funding_flip == "to_positive") {
    flags.push_back({fmt::format("Funding just flipped positive ({} / 8h) after averaging negative ({} / 8h) over "
                                 "the trailing week — sentiment is swinging from short-paying to long-paying.",
                                 now, week),
                     "funding_flip", FlagLevel::warn});
  } else if (r.funding_flip == "to_negative") {
    flags.push_back({fmt::format("Funding just flipped negative ({} / 8h) after averaging positive ({} / 8h) over "
                                 "the trailing week — longs that were happily paying are gone; often marks a "
                                 "sentiment turn.",
                                 now, week),
                     "funding_flip", FlagLevel::warn});
  }
}

// The bounds are uneven on purpose of the rule: 0.2 raises nothing, while -0.2 is already past
// -0.15 and is flagged, at the graver level bad.
void add_basis(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  if (at_least(r.basis_pct, 0.3)) {
    flags.push_back({fmt::format("Futures trade at a steep premium to spot (basis {}) — aggressive leveraged demand "
                                 "is pushing futures well above the index price.",
                                 signed_pct_text(r.basis_pct, 3)),
                     "basis", FlagLevel::warn});
  } else if (at_most(r.basis_pct, -0.15)) {
    flags.push_back({fmt::format("Futures trade BELOW spot (basis {}, backwardation) — rare, and often signals "
                                 "panic, distress or unusually heavy short demand.",
                                 signed_pct_text(r.basis_pct, 3)),
                     "basis", FlagLevel::bad});
  }
}

void add_long_short_extreme(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  // The extreme is the hourly series' own: its last value is what hit the range's end.
  const auto ratio = ratio_x_text(r.global_ratio_24h_last ? r.global_ratio_24h_last : r.global_long_short_ratio);
  // Taken from the same hourly series as the preferred ratio, so the quoted value and the range in
  // the text belong together.
  const auto range =
      fmt::format("range {} - {}", ratio_x_text(r.global_ratio_24h_min), ratio_x_text(r.global_ratio_24h_max));
  // Which end was hit is read from the record and not worked out from the range here; any other
  // value adds no flag.
  if (r.ratio_extreme == "low") {
    flags.push_back({fmt::format("Global long/short ratio ({}) just hit its lowest point in 24h ({}) — crowd "
                                 "positioning is maximally short for this window, a classic ingredient for a "
                                 "squeeze if price turns up.",
                                 ratio, range),
                     "long_short_extreme", FlagLevel::warn});
  } else if (r.ratio_extreme == "high") {
    flags.push_back({fmt::format("Global long/short ratio ({}) just hit its highest point in 24h ({}) — crowd "
                                 "positioning is maximally long, raising long-liquidation risk if price stalls or "
                                 "turns down.",
                                 ratio, range),
                     "long_short_extreme", FlagLevel::warn});
  }
}

// Three independent checks, each adding at most one flag, so a coin can get all three.
void add_valuation_and_momentum(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  // The higher tier is tested first and the second excludes it: a ratio of 4 gives only the
  // warning, 2 only the neutral note, and 1.2 nothing.
  if (at_least(r.fdv_mcap_ratio, 3)) {
    flags.push_back({fmt::format("FDV is {}x market cap — only a small share of total supply is circulating. Heavy "
                                 "future unlocks can suppress price even if demand holds; check the vesting "
                                 "schedule before sizing beyond a short-term trade.",
                                 fixed(r.fdv_mcap_ratio, 2)),
                     "fdv_dilution", FlagLevel::warn});
  } else if (at_least(r.fdv_mcap_ratio, 1.5) && below(r.fdv_mcap_ratio, 3)) {
    flags.push_back({fmt::format("FDV is {}x market cap — meaningful future dilution overhang, worth factoring "
                                 "into a longer-term thesis.",
                                 fixed(r.fdv_mcap_ratio, 2)),
                     "fdv_dilution", FlagLevel::neutral});
  }
  // Both ends are inclusive, so 70 and 30 are flagged and 69.9 is not. The level note keeps the
  // severity at info.
  if (at_least(r.rsi_14, 70)) {
    flags.push_back({fmt::format("RSI(14, 1h) is {} — technically overbought. Not an immediate reversal signal, "
                                 "but momentum is stretched on this timeframe.",
                                 fixed(r.rsi_14, 1)),
                     "rsi", FlagLevel::note});
  } else if (at_most(r.rsi_14, 30)) {
    flags.push_back({fmt::format("RSI(14, 1h) is {} — technically oversold. Momentum is stretched to the downside "
                                 "on this timeframe.",
                                 fixed(r.rsi_14, 1)),
                     "rsi", FlagLevel::note});
  }
  // The change is negative below the high: -3.2 passes and reads as within 3.2%, -8 does not.
  // Reading the value directly in the text is allowed because at_least fails when it is absent.
  if (at_least(r.ath_change_pct, -5)) {
    flags.push_back({fmt::format("Price is within {}% of its all-time high — attention is typically elevated here, "
                                 "but so is blow-off-top / exhaustion risk.",
                                 to_fixed_text(std::fabs(*r.ath_change_pct), 1)),
                     "near_all_time_high", FlagLevel::warn});
  }
}

void add_taker_or_all_clear(const CoinMetrics& r, std::vector<CoinFlag>& flags) {
  // Any earlier flag ends the step, even an informational one: with an RSI of 72 already flagged,
  // the taker ratio is not looked at.
  if (!flags.empty()) {
    return;
  }
  if (above(r.taker_buy_sell_ratio, 1.1)) {
    flags.push_back({fmt::format("Taker buy/sell ratio is {}x — aggressive buyers currently dominate order flow.",
                                 fixed(r.taker_buy_sell_ratio, 2)),
                     "taker_flow", FlagLevel::good});
  } else if (below(r.taker_buy_sell_ratio, 0.9)) {
    flags.push_back({fmt::format("Taker buy/sell ratio is {}x — aggressive sellers currently dominate order flow.",
                                 fixed(r.taker_buy_sell_ratio, 2)),
                     "taker_flow", FlagLevel::bad});
  } else {
    // Reached for a ratio from 0.9 to 1.1 inclusive, and also for an absent one, since both
    // comparisons fail then.
    flags.push_back({"No extreme conditions detected. Metrics are within normal ranges.", "all_clear",
                     FlagLevel::neutral});
  }
}

}  // namespace

// Three levels share info, so severity alone cannot tell good, note and neutral apart; flag_color
// can. A new level needs a case in both switches, or it falls through to the last return.
std::string_view flag_severity(FlagLevel level) {
  switch (level) {
    case FlagLevel::bad: return "bad";
    case FlagLevel::warn: return "warn";
    case FlagLevel::good:
    case FlagLevel::note:
    case FlagLevel::neutral: return "info";
  }
  return "info";
}

std::string_view flag_color(FlagLevel level) {
  switch (level) {
    case FlagLevel::bad: return "red";
    case FlagLevel::warn: return "yellow";
    case FlagLevel::good: return "green";
    case FlagLevel::note: return "blue";
    case FlagLevel::neutral: return "none";
  }
  return "none";
}

std::vector<CoinFlag> build_flags(const CoinMetrics& record) {
  const auto& r = record;
  std::vector<CoinFlag> flags;
  if (r.divergence_flag == true) {
    // The position ratio is preferred and the account ratio stands in only when it is absent; the
    // text does not say which one it shows.
    const auto& top = r.top_trader_position_ratio ? r.top_trader_position_ratio : r.top_trader_account_ratio;
    flags.push_back({fmt::format("SQUEEZE SETUP: retail/global accounts are net SHORT ({}) while top traders are "
                                 "net LONG ({}). A move against retail positioning could trigger a short squeeze.",
                                 ratio_x_text(r.global_long_short_ratio), ratio_x_text(top)),
                     "squeeze_setup", FlagLevel::bad});
  }
  // Strictly above 20, so exactly 20 raises nothing.
  if (above(r.oi_market_cap_ratio, 20)) {
    flags.push_back({fmt::format("Open interest is {}% of market cap — derivatives positioning is large relative to "
                                 "the spot market, raising liquidation-cascade risk.",
                                 fixed(r.oi_market_cap_ratio, 1)),
                     "oi_vs_market_cap", FlagLevel::bad});
  }
  // The rules from here to add_valuation_and_momentum only append and do not look at earlier
  // flags, so moving one among them changes the order of the output and nothing else.
  add_funding_extreme(r, flags);
  add_volume_flags(r, flags);
  add_price_vs_oi(r, flags);
  add_funding_flip(r, flags);
  add_basis(r, flags);
  add_long_short_extreme(r, flags);
  add_valuation_and_momentum(r, flags);
  add_taker_or_all_clear(r, flags);
  return flags;
}

// The level itself is not written; a reader of the JSON gets only the colour and severity derived
// from it.
boost::json::object flag_to_json(const CoinFlag& flag) {
  return boost::json::object{
      {"color", flag_color(flag.level)},
      {"rule", flag.rule},
      {"severity", flag_severity(flag.level)},
      {"text", flag.text},
  };
}

}  // namespace kestrune::tools
