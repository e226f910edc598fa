/*
 * Reads one market record and produces the panel's findings, badges and value rows. The findings
 * come from a chain of threshold checks that append to one list, with fallbacks that speak only
 * while the list is still empty. Badges apply their own thresholds to the raw figures, so a badge
 * and a finding on the same subject can disagree. Rows pair a formatted value with the record
 * field's name, by which the caller later attaches a quality note. Nothing here changes the
 * record, and absent or NaN inputs fail the threshold comparisons.
 */
#include "bt/metrics/panel_texts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "bt/metrics/number_texts.hpp"

namespace kestrune::bt {
namespace {

// The window of the weekly volume median, in days.
constexpr int median_days = 7;
// The panel's own volume-spike badge threshold; the record's flag uses 2.0.
constexpr double badge_spike_ratio = 1.8;
// A fraction, compared with the predicted rate: 0.001 is 0.1%. The record's funding_rate_8h,
// tested in panel_flags, is already in per cent, so the two limits are not interchangeable.
constexpr double badge_funding = 0.001;

// The position ratio wins whenever it is present, and the account ratio only stands in when it is
// absent. fill_derived_ratios uses the same preference for divergence_flag, so the finding quotes
// the ratio that the flag was decided on.
std::optional<double> top_ratio(const Data& data) {
  return data.top_trader_position_ratio ? data.top_trader_position_ratio : data.top_trader_account_ratio;
}

// A check whose input is absent or NaN fails, as every comparison with NaN does.
bool above(const std::optional<double>& value, double limit) {
  return value && *value > limit;
}
// The limit itself counts here and in at_most, while above and below are strict. Swapping one for
// the other changes the outcome exactly at a threshold.
bool at_least(const std::optional<double>& value, double limit) {
  return value && *value >= limit;
}
bool below(const std::optional<double>& value, double limit) {
  return value && *value < limit;
}
bool at_most(const std::optional<double>& value, double limit) {
  return value && *value <= limit;
}

// The NaN check comes first because js_to_fixed would print "NaN" where the panel shows "N/A".
std::string fixed(std::optional<double> value, std::uint16_t decimals) {
  return value && !std::isnan(*value) ? js_to_fixed(*value, decimals) : "N/A";
}

// Adds at most one finding, chosen by the directions of price and open interest. Moves of up to
// 0.5% in price or 2% in open interest, limits included, count as no direction and give nothing. A
// price change of 1.2 with an open interest change of -3 takes the second branch and prints
// "+1.20%" and "-3.0%".
void price_oi_flag(const Data& data, std::vector<PanelFlag>& flags) {
  if (!data.price_change_pct_24h || !data.oi_change_pct_24h) {
    return;
  }
  const auto& price = data.price_change_pct_24h;
  const auto& oi = data.oi_change_pct_24h;
  const auto price_text = format_signed_pct(price, 2);
  const auto oi_text = format_signed_pct(oi, 1);
  if (above(price, 0.5) && above(oi, 2)) {
    flags.push_back({"green", fmt::format("🟢 Price is up {} while OI is up {} — fresh longs are entering with new "
                                          "leverage, the move has conviction (continuation bias).",
                                          price_text, oi_text)});
  } else if (above(price, 0.5) && below(oi, -2)) {
    flags.push_back({"yellow", fmt::format("🟡 Price is up {} but OI is down {} — looks like short covering rather than "
                                           "new demand; the rally may lack follow-through without fresh buyers.",
                                           price_text, oi_text)});
  } else if (below(price, -0.5) && above(oi, 2)) {
    flags.push_back({"red", fmt::format("🔴 Price is down {} while OI is up {} — fresh shorts are piling in with "
                                        "conviction; watch for a squeeze if the trend stalls.",
                                        price_text, oi_text)});
  } else if (below(price, -0.5) && below(oi, -2)) {
    flags.push_back({"green", fmt::format("🟢 Price is down {} and OI is down {} — this looks like leverage flushing out "
                                          "(liquidations/deleveraging) rather than fresh selling; often precedes "
                                          "stabilization.",
                                          price_text, oi_text)});
  }
}

// The flip itself is decided elsewhere and arrives as a word in funding_flip; this only picks the
// text. Any other word adds nothing, and a missing rate or average shows as "N/A" inside the
// sentence.
void funding_flip_flag(const Data& data, std::vector<PanelFlag>& flags) {
  const auto rate = format_signed_pct(data.funding_rate_8h, 4);
  const auto average = format_signed_pct(data.funding_avg_7d_pct, 4);
  if (data.funding_flip == "to_positive") {
    flags.push_back({"yellow", fmt::format("⚡ Funding just flipped positive ({} / 8h) after averaging negative ({} / 8h) "
                                           "over the trailing week — sentiment is swinging from short-paying to "
                                           "long-paying, a regime change worth watching.",
                                           rate, average)});
  } else if (data.funding_flip == "to_negative") {
    flags.push_back({"yellow", fmt::format("⚡ Funding just flipped negative ({} / 8h) after averaging positive ({} / 8h) "
                                           "over the trailing week — longs that were happily paying are suddenly "
                                           "gone; often marks a sentiment turn.",
                                           rate, average)});
  }
}

// Like the funding flip, the extreme is read from the record and not recomputed from the minimum
// and maximum, which serve only as the printed range.
void ratio_extreme_flag(const Data& data, std::vector<PanelFlag>& flags) {
  const auto ratio = format_ratio_x(data.global_long_short_ratio);
  const auto low = format_ratio_x(data.global_ratio_24h_min);
  const auto high = format_ratio_x(data.global_ratio_24h_max);
  if (data.ratio_extreme == "high") {
    flags.push_back({"yellow", fmt::format("📈 Global long/short ratio ({}) just hit its highest point in the last 24h "
                                           "(range {} - {}) — crowd positioning is maximally long for this window, "
                                           "raising long-liquidation risk if price stalls or turns down.",
                                           ratio, low, high)});
  } else if (data.ratio_extreme == "low") {
    flags.push_back({"yellow", fmt::format("📉 Global long/short ratio ({}) just hit its lowest point in the last 24h "
                                           "(range {} - {}) — crowd positioning is maximally short for this window, a "
                                           "classic ingredient for a squeeze if price turns up.",
                                           ratio, low, high)});
  }
}

}  // namespace

void PanelFlag::write(types::JsonText& out) const {
  out.begin_object().key("sev").str(sev).key("text").str(text).end_object();
}

void PanelBadge::write(types::JsonText& out) const {
  out.begin_object().key("kind").str(kind).key("text").str(text).key("cls").str(cls).end_object();
}

// The order of the checks is the order the reader sees. They don't affect one another until the
// taker check, which looks at whether the list is empty. A new check therefore belongs above that
// one, or the panel could claim that nothing was found beside a real finding.
std::vector<PanelFlag> panel_flags(const Data& data) {
  std::vector<PanelFlag> flags;
  // Comparing with true makes an absent flag count as no divergence. fill_derived_ratios sets the
  // flag only for a global ratio below 0.8 with top traders above 1.2, which is why the text can
  // name the sides outright.
  if (data.divergence_flag == true) {
    flags.push_back({"red", fmt::format("🔴 SQUEEZE SETUP DETECTED: Retail/global accounts are net SHORT ({}) while Top "
                                        "Traders are net LONG ({}). A move against retail positioning could trigger a "
                                        "short squeeze.",
                                        format_ratio_x(data.global_long_short_ratio), format_ratio_x(top_ratio(data)))});
  }
  // The ratio is already in per cent: 30 million of open interest on a 100 million market cap is
  // stored as 30 and printed as "30.0%". Exactly 20 does not trigger.
  if (above(data.oi_market_cap_ratio, 20)) {
    flags.push_back({"red", fmt::format("⚠ Open Interest is {}% of Market Cap — derivatives positioning is large relative "
                                        "to the spot market, raising liquidation-cascade risk.",
                                        fixed(data.oi_market_cap_ratio, 1))});
  }
  // The rate is in per cent per 8 hours, so 0.05 reads "+0.0500%". Both limits are inclusive, and
  // rates between them add nothing.
  if (at_least(data.funding_rate_8h, 0.05)) {
    flags.push_back({"yellow", fmt::format("⚠ Funding is hot and positive ({} / 8h) — longs are paying a premium, "
                                           "signalling crowded long positioning.",
                                           format_signed_pct(data.funding_rate_8h, 4))});
  } else if (at_most(data.funding_rate_8h, -0.05)) {
    flags.push_back({"yellow", fmt::format("⚠ Funding is deeply negative ({} / 8h) — shorts are paying a premium, which "
                                           "can precede a short squeeze.",
                                           format_signed_pct(data.funding_rate_8h, 4))});
  }
  // Ratios between 2 and 10 stay silent. The green branch also takes a ratio of zero, that is,
  // spot volume with no futures volume.
  if (at_least(data.futures_spot_volume_ratio, 10)) {
    flags.push_back({"yellow", fmt::format("⚠ Futures volume is {}x spot volume — price action is currently "
                                           "derivatives-driven rather than organic spot demand.",
                                           fixed(data.futures_spot_volume_ratio, 1))});
  } else if (at_most(data.futures_spot_volume_ratio, 2)) {
    flags.push_back({"green", fmt::format("✅ Futures volume is only {}x spot volume — relatively organic, spot-led flow.",
                                          fixed(data.futures_spot_volume_ratio, 1))});
  }
  // The flag is set from a ratio of 2, while the volume badge starts at 1.8, so a ratio of 1.9
  // shows the badge without this finding.
  if (data.volume_spike_flag == true) {
    flags.push_back({"yellow", fmt::format("🔥 24h volume is {} its trailing {}-day daily median ({}) — unusually high "
                                           "activity, worth a closer look.",
                                           format_ratio_x(data.volume_24h_median_ratio), median_days,
                                           format_compact_usd(data.weekly_volume_median_usd))});
  }
  price_oi_flag(data, flags);
  funding_flip_flag(data, flags);
  // The limits are uneven on purpose of scale: a discount counts from half the size of a premium.
  // They match the points in stress.cpp, where 0.3 and -0.15 each earn half of the basis
  // component.
  if (at_least(data.basis_pct, 0.3)) {
    flags.push_back({"yellow", fmt::format("🚀 Futures are trading at a steep premium to spot (basis {}) — aggressive "
                                           "leveraged demand is pushing futures well above the index price.",
                                           format_signed_pct(data.basis_pct, 3))});
  } else if (at_most(data.basis_pct, -0.15)) {
    flags.push_back({"red", fmt::format("🩸 Futures are trading BELOW spot (basis {}, backwardation) — this is rare and "
                                        "often signals panic, distress, or unusually heavy short demand.",
                                        format_signed_pct(data.basis_pct, 3))});
  }
  ratio_extreme_flag(data, flags);
  // The higher limit must be tested first. A ratio of 3.2 also passes the 1.5 test, so in the
  // other order the stronger warning would never appear.
  if (at_least(data.fdv_mcap_ratio, 3)) {
    flags.push_back({"yellow", fmt::format("🩸 FDV is {}x market cap — only a small share of total supply is circulating. "
                                           "Heavy future unlocks/inflation can suppress price even if demand holds "
                                           "steady; check the token's vesting/unlock schedule before sizing anything "
                                           "beyond a short-term trade.",
                                           fixed(data.fdv_mcap_ratio, 2))});
  } else if (at_least(data.fdv_mcap_ratio, 1.5)) {
    // The severity is "none", yet this is a real finding: it makes the list non-empty and so
    // silences the taker check and the closing default.
    flags.push_back({"none", fmt::format("⚠ FDV is {}x market cap — meaningful future dilution overhang from unlocked "
                                         "supply, worth factoring into a longer-term thesis.",
                                         fixed(data.fdv_mcap_ratio, 2))});
  }
  // Both bounds are inclusive, and readings strictly between 30 and 70 add nothing.
  if (at_least(data.rsi_14, 70)) {
    flags.push_back({"blue", fmt::format("📊 RSI(14, 1h) is {} — technically overbought. Doesn't mean an immediate "
                                         "reversal, but momentum is stretched on this timeframe.",
                                         fixed(data.rsi_14, 1))});
  } else if (at_most(data.rsi_14, 30)) {
    flags.push_back({"blue", fmt::format("📊 RSI(14, 1h) is {} — technically oversold. Momentum is stretched to the "
                                         "downside on this timeframe.",
                                         fixed(data.rsi_14, 1))});
  }
  // The change is negative below the high, so -3.2 passes and prints as "3.2%" once the sign is
  // dropped. at_least passes only for a present value, which is what allows the direct dereference
  // in the text.
  if (at_least(data.ath_change_pct, -5)) {
    flags.push_back({"yellow", fmt::format("🚀 Price is within {}% of its all-time high — momentum and attention are "
                                           "typically elevated here, but so is blow-off-top / exhaustion risk "
                                           "historically.",
                                           js_to_fixed(std::abs(*data.ath_change_pct), 1))});
  }
  // Order flow is mentioned only when no earlier check spoke. Ratios from 0.9 to 1.1, limits
  // included, count as balanced and fall through to the default.
  if (flags.empty() && above(data.taker_buy_sell_ratio, 1.1)) {
    flags.push_back({"green", fmt::format("✅ Taker buy/sell ratio is {}x — aggressive buyers currently dominate order "
                                          "flow.",
                                          fixed(data.taker_buy_sell_ratio, 2))});
  } else if (flags.empty() && below(data.taker_buy_sell_ratio, 0.9)) {
    flags.push_back({"red", fmt::format("🔻 Taker buy/sell ratio is {}x — aggressive sellers currently dominate order "
                                        "flow.",
                                        fixed(data.taker_buy_sell_ratio, 2))});
  }
  // Guarantees the caller at least one entry.
  if (flags.empty()) {
    flags.push_back({"none", "No extreme conditions detected. Metrics are within normal ranges."});
  }
  return flags;
}

std::vector<PanelBadge> panel_badges(const Data& data, std::optional<double> predicted_funding) {
  std::vector<PanelBadge> badges;
  // The sign picks the text after the magnitude passes: 0.002 gives "HIGH FUNDING" and -0.002
  // gives "LOW FUNDING". A NaN rate fails the comparison and gives no badge.
  if (predicted_funding && std::abs(*predicted_funding) >= badge_funding) {
    badges.push_back({"funding", *predicted_funding > 0 ? "HIGH FUNDING" : "LOW FUNDING", "fund"});
  }
  // Works from the two ratios and not from divergence_flag, because that flag covers only one
  // side. Global 0.7 with top 1.3 gives "SHORT SQUEEZE", and the reverse, 1.3 with 0.7, gives
  // "LONG SQUEEZE". Values exactly at 0.8 or 1.2 give neither.
  if (const auto top = top_ratio(data); data.global_long_short_ratio && top) {
    const auto& global = data.global_long_short_ratio;
    if (below(global, 0.8) && above(top, 1.2)) {
      badges.push_back({"divergence", "SHORT SQUEEZE", "short"});
    } else if (above(global, 1.2) && below(top, 0.8)) {
      badges.push_back({"divergence", "LONG SQUEEZE", "long"});
    }
  }
  // The zero test guards the division below.
  if (data.weekly_volume_median_usd && *data.weekly_volume_median_usd != 0) {
    // A missing leg counts as zero. Spot 30 million plus futures 70 million against a median of 50
    // million gives 2.0, which passes 1.8.
    const double volume = data.spot_volume_usd.value_or(0) + data.futures_volume_usd.value_or(0);
    if (volume > 0 && volume / *data.weekly_volume_median_usd >= badge_spike_ratio) {
      badges.push_back({"volume_median", "VOLUME SPIKE", "vol"});
    }
  }
  return badges;
}

// Each row's key must equal the name under which the snapshot stores the field's note. A misspelt
// key raises no error: the row is simply graded as derived with an empty note.
std::vector<UnratedRow> panel_rows(const Data& data, bool hide_ath) {
  const bool spike = data.volume_spike_flag == true;
  // An absent flag becomes false, so the divergence row reads "No" also when the ratios needed for
  // it are missing.
  const bool divergence = data.divergence_flag == true;
  // Unlike appending a unit to the result of fixed, this leaves "N/A" bare, without "x" or "%"
  // behind it.
  const auto with_unit = [](std::optional<double> value, std::uint16_t decimals, std::string_view unit) {
    return value && !std::isnan(*value) ? js_to_fixed(*value, decimals) + std::string(unit) : "N/A";
  };
  auto volume_ratio = format_ratio_x(data.volume_24h_median_ratio);
  // The suffix needs a real ratio, so the text can never become "N/A (spike)".
  if (spike && data.volume_24h_median_ratio && !std::isnan(*data.volume_24h_median_ratio)) {
    volume_ratio += " (spike)";
  }
  auto global = format_ratio_x(data.global_long_short_ratio);
  // A ratio of 1.85 at its daily top reads "1.85x (24h high)".
  if (data.ratio_extreme) {
    global += " (24h " + *data.ratio_extreme + ")";
  }
  std::string ath = "N/A";
  if (data.ath) {
    // The distance carries a leading space so that it can follow the price directly.
    const auto distance = data.ath_change_pct ? " (" + format_signed_pct(data.ath_change_pct, 2) + ")" : "";
    // When hidden, the leading space is cut and " (-12.50%)" becomes "(-12.50%)". Without a
    // distance the hidden text is empty, and the length check also keeps substr(1) from throwing
    // on an empty string. The price is formatted only in the other branch.
    ath = hide_ath ? (distance.empty() ? "" : distance.substr(1)) : format_usd_price(data.ath) + distance;
  }
  // Only the volume ratio and divergence rows pass a fourth value; the others keep the default
  // flag of false. median_days changes just the label, since the median itself comes ready from
  // the record.
  return {
      {"Market Cap", format_compact_usd(data.market_cap), "market_cap"},
      {"FDV", format_compact_usd(data.fdv), "fdv"},
      {"FDV / MCap", with_unit(data.fdv_mcap_ratio, 2, "x"), "fdv_mcap_ratio"},
      {"Circ. supply % of max", with_unit(data.circulating_pct_of_max, 1, "%"), "circulating_pct_of_max"},
      {"Open Interest (USD)", format_compact_usd(data.open_interest_usd), "open_interest_usd"},
      {"OI / MCap", with_unit(data.oi_market_cap_ratio, 2, "%"), "oi_market_cap_ratio"},
      {"OI change 24h", format_signed_pct(data.oi_change_pct_24h, 2), "oi_change_pct_24h"},
      {"Futures / Spot volume", with_unit(data.futures_spot_volume_ratio, 2, "x"), "futures_spot_volume_ratio"},
      {fmt::format("Weekly Volume Median (daily, {}d)", median_days), format_compact_usd(data.weekly_volume_median_usd),
       "weekly_volume_median_usd"},
      {"24h Volume / Weekly Median", volume_ratio, "volume_24h_median_ratio", spike},
      {"Funding rate (8h)", format_signed_pct(data.funding_rate_8h, 4), "funding_rate_8h"},
      {"Funding annualized", format_signed_pct(data.annualized_funding_cost_pct, 1), "annualized_funding_cost_pct"},
      {"Funding avg (7d)", format_signed_pct(data.funding_avg_7d_pct, 4), "funding_avg_7d_pct"},
      {"Basis (mark vs index)", format_signed_pct(data.basis_pct, 3), "basis_pct"},
      {"Global Long/Short", global, "global_long_short_ratio"},
      {"Top Trader L/S (position)", format_ratio_x(data.top_trader_position_ratio), "top_trader_position_ratio"},
      {"Top Trader L/S (account)", format_ratio_x(data.top_trader_account_ratio), "top_trader_account_ratio"},
      {"Taker Buy/Sell", format_ratio_x(data.taker_buy_sell_ratio), "taker_buy_sell_ratio"},
      {"Crowd/Smart-money divergence", divergence ? "YES — retail short, top traders long" : "No", "divergence_flag",
       divergence},
      {"RSI (14, 1h)", fixed(data.rsi_14, 1), "rsi_14"},
      {"Realized vol 24h", with_unit(data.realized_vol_24h_pct, 2, "%"), "realized_vol_24h_pct"},
      {"ATH", ath, "ath"},
  };
}

}  // namespace kestrune::bt
