/*
 * Pins the wording, limits and order of what the data panel says about one record of metrics: its
 * flags, its badges and its rows. A case fills in the few fields it is about and leaves the others
 * absent. Flags and badges are compared as whole lists, so an extra entry fails a case just as a
 * wrong text does. Rows form a fixed list of 22 that is read by position, so moving one breaks the
 * tests that index it.
 */
#include "bt/metrics/panel_texts.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kestrune::bt {
namespace {

// NaN compares false with every number, so a limit written as "value >= limit" lets it pass
// unflagged. A check turned round into "not below the limit" would fire on it.
constexpr double panel_nan = std::numeric_limits<double>::quiet_NaN();
// This entry stands alone when no check fires. Its severity "none" does not identify it, because
// the FDV overhang at 1.5x uses the same one.
const std::string calm_text = "No extreme conditions detected. Metrics are within normal ranges.";

struct FlagCase {
  const char* name;
  // A field left out is a metric that could not be had, which is not the same as zero.
  Data data;
  std::vector<PanelFlag> want;
};

TEST(PanelFlags, Table) {
  // Several pairs sit on either side of a limit. Open interest must exceed 20% of the cap: 20
  // gives nothing and 20.01 gives the flag, though its text rounds to 20.0%. Funding fires at 0.05
  // itself and not at 0.0499. A price change has to exceed 0.5, so 0.5 stays silent and 0.51
  // speaks when open interest moves by 2.5.
  const FlagCase cases[] = {
      {"nothing stands out", {}, {{"none", calm_text}}},
      {"OI of exactly 20% of the cap is no flag", {.oi_market_cap_ratio = 20}, {{"none", calm_text}}},
      {"20.01% is",
       {.oi_market_cap_ratio = 20.01},
       {{"red", "⚠ Open Interest is 20.0% of Market Cap — derivatives positioning is large relative to the spot "
                "market, raising liquidation-cascade risk."}}},
      {"funding of exactly 0.05 is hot",
       {.funding_rate_8h = 0.05},
       {{"yellow", "⚠ Funding is hot and positive (+0.0500% / 8h) — longs are paying a premium, signalling crowded "
                   "long positioning."}}},
      {"and -0.05 deeply negative",
       {.funding_rate_8h = -0.05},
       {{"yellow", "⚠ Funding is deeply negative (-0.0500% / 8h) — shorts are paying a premium, which can precede a "
                   "short squeeze."}}},
      {"funding of 0.0499 is no flag", {.funding_rate_8h = 0.0499}, {{"none", calm_text}}},
      {"a price change of 0.5 is no price/OI flag",
       {.price_change_pct_24h = 0.5, .oi_change_pct_24h = 2.5},
       {{"none", calm_text}}},
      {"0.51 with OI up 2.5 is fresh longs",
       {.price_change_pct_24h = 0.51, .oi_change_pct_24h = 2.5},
       {{"green", "🟢 Price is up +0.51% while OI is up +2.5% — fresh longs are entering with new leverage, the move "
                  "has conviction (continuation bias)."}}},
      {"up with OI down is short covering",
       {.price_change_pct_24h = 1, .oi_change_pct_24h = -3},
       {{"yellow", "🟡 Price is up +1.00% but OI is down -3.0% — looks like short covering rather than new demand; the "
                   "rally may lack follow-through without fresh buyers."}}},
      {"down with OI up is fresh shorts",
       {.price_change_pct_24h = -1, .oi_change_pct_24h = 3},
       {{"red", "🔴 Price is down -1.00% while OI is up +3.0% — fresh shorts are piling in with conviction; watch for a "
                "squeeze if the trend stalls."}}},
      {"down with OI down is a flush",
       {.price_change_pct_24h = -1, .oi_change_pct_24h = -3},
       {{"green", "🟢 Price is down -1.00% and OI is down -3.0% — this looks like leverage flushing out "
                  "(liquidations/deleveraging) rather than fresh selling; often precedes stabilization."}}},
      {"a taker ratio of 1.2 alone is buyers",
       {.taker_buy_sell_ratio = 1.2},
       {{"green", "✅ Taker buy/sell ratio is 1.20x — aggressive buyers currently dominate order flow."}}},
      {"with hot funding the taker flag gives way",
       {.funding_rate_8h = 0.06, .taker_buy_sell_ratio = 1.2},
       {{"yellow", "⚠ Funding is hot and positive (+0.0600% / 8h) — longs are paying a premium, signalling crowded "
                   "long positioning."}}},
      {"a taker ratio of 0.8 is sellers",
       {.taker_buy_sell_ratio = 0.8},
       {{"red", "🔻 Taker buy/sell ratio is 0.80x — aggressive sellers currently dominate order flow."}}},
      {"the divergence names the position ratio over the account ratio",
       {.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.5, .top_trader_position_ratio = 1.3,
        .divergence_flag = true},
       {{"red", "🔴 SQUEEZE SETUP DETECTED: Retail/global accounts are net SHORT (0.70x) while Top Traders are net "
                "LONG (1.30x). A move against retail positioning could trigger a short squeeze."}}},
      {"futures at 10x spot",
       {.futures_spot_volume_ratio = 10},
       {{"yellow", "⚠ Futures volume is 10.0x spot volume — price action is currently derivatives-driven rather than "
                   "organic spot demand."}}},
      {"futures at 2x spot is organic",
       {.futures_spot_volume_ratio = 2},
       {{"green", "✅ Futures volume is only 2.0x spot volume — relatively organic, spot-led flow."}}},
      {"a volume spike",
       {.weekly_volume_median_usd = 10e6, .volume_24h_median_ratio = 2.5, .volume_spike_flag = true},
       {{"yellow", "🔥 24h volume is 2.50x its trailing 7-day daily median ($10.00M) — unusually high activity, worth "
                   "a closer look."}}},
      {"a flip to positive, the rate absent",
       {.funding_avg_7d_pct = -0.02, .funding_flip = "to_positive"},
       {{"yellow", "⚡ Funding just flipped positive (N/A / 8h) after averaging negative (-0.0200% / 8h) over the "
                   "trailing week — sentiment is swinging from short-paying to long-paying, a regime change worth "
                   "watching."}}},
      {"a flip to negative",
       {.funding_rate_8h = -0.02, .funding_avg_7d_pct = 0.02, .funding_flip = "to_negative"},
       {{"yellow", "⚡ Funding just flipped negative (-0.0200% / 8h) after averaging positive (+0.0200% / 8h) over the "
                   "trailing week — longs that were happily paying are suddenly gone; often marks a sentiment turn."}}},
      {"a steep premium",
       {.basis_pct = 0.3},
       {{"yellow", "🚀 Futures are trading at a steep premium to spot (basis +0.300%) — aggressive leveraged demand is "
                   "pushing futures well above the index price."}}},
      {"backwardation",
       {.basis_pct = -0.15},
       {{"red", "🩸 Futures are trading BELOW spot (basis -0.150%, backwardation) — this is rare and often signals "
                "panic, distress, or unusually heavy short demand."}}},
      {"the ratio at its 24h high",
       {.global_long_short_ratio = 2.1, .global_ratio_24h_min = 1.5, .global_ratio_24h_max = 2.1,
        .ratio_extreme = "high"},
       {{"yellow", "📈 Global long/short ratio (2.10x) just hit its highest point in the last 24h (range 1.50x - "
                   "2.10x) — crowd positioning is maximally long for this window, raising long-liquidation risk if "
                   "price stalls or turns down."}}},
      {"and at its low",
       {.global_long_short_ratio = 0.9, .global_ratio_24h_min = 0.9, .global_ratio_24h_max = 1.4,
        .ratio_extreme = "low"},
       {{"yellow", "📉 Global long/short ratio (0.90x) just hit its lowest point in the last 24h (range 0.90x - 1.40x) "
                   "— crowd positioning is maximally short for this window, a classic ingredient for a squeeze if "
                   "price turns up."}}},
      {"an FDV of 3x the cap",
       {.fdv_mcap_ratio = 3},
       {{"yellow", "🩸 FDV is 3.00x market cap — only a small share of total supply is circulating. Heavy future "
                   "unlocks/inflation can suppress price even if demand holds steady; check the token's "
                   "vesting/unlock schedule before sizing anything beyond a short-term trade."}}},
      {"1.5x is an overhang",
       {.fdv_mcap_ratio = 1.5},
       {{"none", "⚠ FDV is 1.50x market cap — meaningful future dilution overhang from unlocked supply, worth "
                 "factoring into a longer-term thesis."}}},
      {"RSI 70",
       {.rsi_14 = 70},
       {{"blue", "📊 RSI(14, 1h) is 70.0 — technically overbought. Doesn't mean an immediate reversal, but momentum "
                 "is stretched on this timeframe."}}},
      {"RSI 30",
       {.rsi_14 = 30},
       {{"blue", "📊 RSI(14, 1h) is 30.0 — technically oversold. Momentum is stretched to the downside on this "
                 "timeframe."}}},
      {"within 5% of the ATH",
       {.ath_change_pct = -5},
       {{"yellow", "🚀 Price is within 5.0% of its all-time high — momentum and attention are typically elevated "
                   "here, but so is blow-off-top / exhaustion risk historically."}}},
      {"NaN fails every check",
       {.funding_rate_8h = panel_nan, .basis_pct = panel_nan, .rsi_14 = panel_nan, .ath_change_pct = panel_nan},
       {{"none", calm_text}}},
  };
  // Some checks in the table depend on each other. A taker ratio of 1.2 has a flag alone but none
  // beside funding of 0.06. An FDV of 3x gives the stronger text only, not the 1.5x one as well.
  // The divergence quotes the position ratio, 1.30x, although an account ratio of 1.5 is there
  // too. A funding flip is still reported without the current rate, which then reads N/A.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel_flags(c.data), c.want);
  }
}

TEST(PanelFlags, KeepTheirOrder) {
  // Four checks fire at once. Designated initializers have to follow the order of the struct's
  // members, so the order here says nothing about the flags: the divergence is set last and comes
  // out first.
  const Data data{.funding_rate_8h = 0.06, .basis_pct = 0.5, .oi_market_cap_ratio = 30, .divergence_flag = true};
  // The list of flags lives only as long as the loop. The heads are therefore copies, while the
  // views kept here need each sev to point at text that outlives the list.
  std::vector<std::string_view> sevs;
  std::vector<std::string> heads;
  for (const auto& flag : panel_flags(data)) {
    sevs.push_back(flag.sev);
    // The cut is made at the second space. The search starts at byte 6 because the emoji takes
    // three or four bytes in UTF-8 and a space follows it: in "🔴 SQUEEZE SETUP" the first space is
    // byte 4 and the one found is byte 12.
    heads.push_back(flag.text.substr(0, flag.text.find(' ', 6)));
  }
  EXPECT_EQ(sevs, (std::vector<std::string_view>{"red", "red", "yellow", "yellow"}));
  EXPECT_EQ(heads, (std::vector<std::string>{"🔴 SQUEEZE", "⚠ Open", "⚠ Funding", "🚀 Futures"}));
}

TEST(PanelBadges, Table) {
  struct Case {
    const char* name;
    Data data;
    // The funding badge goes by this rate, passed beside the record, with a limit of 0.001 either
    // way. The funding flag reads funding_rate_8h and has a limit of 0.05, so the two are not
    // interchangeable.
    std::optional<double> predicted;
    std::vector<PanelBadge> want;
  };
  // The badges work from the ratios and volumes themselves; no case sets divergence_flag or
  // volume_spike_flag. A position ratio of 0.9 hides an account ratio of 1.5 that would have
  // fired. For volume, 18M / 10M = 1.8 is enough and 1.79 is not, and a zero median must give no
  // badge instead of an infinite ratio. The last case leaves out the spot volume and still gets
  // its badge from 20M of futures.
  const Case cases[] = {
      {"none without inputs", {}, std::nullopt, {}},
      {"a predicted 0.001 is high funding", {}, 0.001, {{"funding", "HIGH FUNDING", "fund"}}},
      {"-0.001 low funding", {}, -0.001, {{"funding", "LOW FUNDING", "fund"}}},
      {"0.0009 none", {}, 0.0009, {}},
      {"the position ratio beats the account ratio",
       {.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.5, .top_trader_position_ratio = 0.9},
       std::nullopt,
       {}},
      {"the account ratio stands in without one",
       {.global_long_short_ratio = 0.7, .top_trader_account_ratio = 1.5},
       std::nullopt,
       {{"divergence", "SHORT SQUEEZE", "short"}}},
      {"crowd long, top traders short",
       {.global_long_short_ratio = 1.3, .top_trader_position_ratio = 0.7},
       std::nullopt,
       {{"divergence", "LONG SQUEEZE", "long"}}},
      {"18M over a 10M median spikes the badge at 1.8",
       {.spot_volume_usd = 0, .futures_volume_usd = 18e6, .weekly_volume_median_usd = 10e6},
       std::nullopt,
       {{"volume_median", "VOLUME SPIKE", "vol"}}},
      {"17.9M does not",
       {.futures_volume_usd = 17.9e6, .weekly_volume_median_usd = 10e6},
       std::nullopt,
       {}},
      {"a zero median does not",
       {.futures_volume_usd = 17.9e6, .weekly_volume_median_usd = 0},
       std::nullopt,
       {}},
      {"all three in order",
       {.futures_volume_usd = 20e6, .global_long_short_ratio = 0.5, .top_trader_position_ratio = 2,
        .weekly_volume_median_usd = 10e6},
       0.002,
       {{"funding", "HIGH FUNDING", "fund"}, {"divergence", "SHORT SQUEEZE", "short"},
        {"volume_median", "VOLUME SPIKE", "vol"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel_badges(c.data, c.predicted), c.want);
  }
}

TEST(PanelRows, AnEmptyRecordReadsNotAvailableButForTheDivergence) {
  const auto rows = panel_rows({}, false);
  // The checks after this index the list without bounds checks, so a wrong size has to stop the
  // test.
  ASSERT_EQ(rows.size(), 22u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    // Row 18 is the divergence, which reads "No" when nothing is known, where the other rows read
    // "N/A".
    EXPECT_EQ(rows[i].value, i == 18 ? "No" : "N/A");
    EXPECT_FALSE(rows[i].flag);
  }
  // These two anchor the positions that other tests rely on: the ATH, for one, is read as row 21
  // there.
  EXPECT_EQ(rows[8].label, "Weekly Volume Median (daily, 7d)");
  EXPECT_EQ(rows[21].key, "ath");
}

TEST(PanelRows, Table) {
  struct Case {
    const char* name;
    Data data;
    bool hide_ath;
    std::size_t row;
    std::string want;
    bool flag;
  };
  // Values round as the stored double does: 2.345 lies just above the half and gives 2.35x, while
  // 55.55 lies just below it and gives 55.5. The 24h extreme is appended even when the ratio
  // itself is N/A.
  const Case cases[] = {
      {"market cap", {.market_cap = 1.5e9}, false, 0, "$1.50B", false},
      {"FDV ratio", {.fdv_mcap_ratio = 2.345}, false, 2, "2.35x", false},
      {"circulating share", {.circulating_pct_of_max = 45.67}, false, 3, "45.7%", false},
      {"OI over cap", {.oi_market_cap_ratio = 12.3456}, false, 5, "12.35%", false},
      {"OI change", {.oi_change_pct_24h = -4.5}, false, 6, "-4.50%", false},
      {"a spike", {.volume_24h_median_ratio = 2.4, .volume_spike_flag = true}, false, 9, "2.40x (spike)", true},
      {"a spike flag without the ratio", {.volume_spike_flag = true}, false, 9, "N/A", true},
      {"funding", {.funding_rate_8h = 0.01}, false, 10, "+0.0100%", false},
      {"annualized", {.annualized_funding_cost_pct = 10.96}, false, 11, "+11.0%", false},
      {"basis", {.basis_pct = -0.0123}, false, 13, "-0.012%", false},
      {"the 24h extreme", {.global_long_short_ratio = 1.2, .ratio_extreme = "high"}, false, 14, "1.20x (24h high)",
       false},
      {"the extreme without the ratio", {.ratio_extreme = "low"}, false, 14, "N/A (24h low)", false},
      {"divergence", {.divergence_flag = true}, false, 18, "YES — retail short, top traders long", true},
      {"RSI", {.rsi_14 = 55.55}, false, 19, "55.5", false},
      {"volatility", {.realized_vol_24h_pct = 3.456}, false, 20, "3.46%", false},
      {"ATH", {.ath = 69000, .ath_change_pct = -35.2}, false, 21, "$69,000 (-35.20%)", false},
      {"ATH hidden", {.ath = 69000, .ath_change_pct = -35.2}, true, 21, "(-35.20%)", false},
      {"ATH hidden without its distance", {.ath = 69000}, true, 21, "", false},
      {"ATH without its distance", {.ath = 0.5}, false, 21, "$0.5000", false},
      {"no ATH, hidden", {.ath_change_pct = -1}, true, 21, "N/A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hiding the ATH drops its dollar part and keeps the distance in brackets, so without a
    // distance the text is empty. An absent ATH reads N/A, hidden or not, even if a distance is
    // given.
    const auto rows = panel_rows(c.data, c.hide_ath);
    EXPECT_EQ(rows.at(c.row).value, c.want);
    // The mark follows the record's own flag and not the text: a spike flag without its ratio
    // gives N/A and is still marked.
    EXPECT_EQ(rows.at(c.row).flag, c.flag);
  }
}

}  // namespace
}  // namespace kestrune::bt
