/*
 * Checks how a finished record becomes words: build_flags turns it into an ordered list of flags,
 * and the summary, the report and the analysis item set those flags beside the record's values.
 * Nothing here calls derive_metrics, so ratios, flips and scores are set by hand and need not
 * agree with each other. The last tests cover the two text steps, spelling out shorthand and
 * cutting to a length, first alone and then through the summary and report of an overlong record.
 */
#include "tools/coin_flags.hpp"
#include "tools/coin_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

namespace kestrune::tools {
namespace {

// Ordered comparisons with NaN are false, so a rule with an upper and a lower bound stays silent
// on it; the texts show it as N/A.
constexpr double report_nan = std::numeric_limits<double>::quiet_NaN();

// Sets the ticker and symbol first, because the summary and the report open with them; the change
// runs last and could replace them.
CoinMetrics record_with(const std::function<void(CoinMetrics&)>& change) {
  CoinMetrics record;
  record.ticker = "ABC";
  record.symbol = "ABCUSDT";
  change(record);
  return record;
}

// Values past the bound of every rule but the taker flow, which only speaks when nothing else does.
void fire_every_rule(CoinMetrics& r) {
  r.divergence_flag = true;
  r.oi_market_cap_ratio = 30;
  r.funding_rate_8h = 0.06;
  r.futures_spot_volume_ratio = 12;
  r.volume_spike_flag = true;
  // The price_vs_oi rule reads this change together with the open interest change below, so both
  // have to be large enough: 2 with 5 speaks, 1 with 1 does not.
  r.price_change_pct_24h = 2;
  r.oi_change_pct_24h = 5;
  r.funding_flip = "to_positive";
  r.basis_pct = 0.4;
  r.ratio_extreme = "high";
  r.fdv_mcap_ratio = 4;
  r.rsi_14 = 20;
  r.ath_change_pct = -1;
}

// Keeps the order build_flags gave, so comparing with a list checks the order of the rules as well
// as which ones fired.
std::vector<std::string> rules_of(const CoinMetrics& record) {
  std::vector<std::string> rules;
  for (const auto& flag : build_flags(record)) {
    rules.emplace_back(flag.rule);
  }
  return rules;
}

// The change is a std::function because every lambda has its own type, and one array has to hold
// them all.
struct FlagCase {
  const char* name;
  std::function<void(CoinMetrics&)> change;
  std::vector<std::string> rules;
};

TEST(BuildFlags, RulesFireAtTheirBounds) {
  using V = std::vector<std::string>;
  // The bounds differ in kind: open interest has to pass 20, while funding fires at 0.05 itself,
  // in either direction. The all_clear entry appears only when no other rule has spoken, so it
  // also stands for silence in these cases.
  const FlagCase cases[] = {
      {"nothing known", [](CoinMetrics&) {}, V{"all_clear"}},
      {"OI of exactly 20 %", [](CoinMetrics& r) { r.oi_market_cap_ratio = 20; }, V{"all_clear"}},
      {"OI past 20 %", [](CoinMetrics& r) { r.oi_market_cap_ratio = 20.01; }, V{"oi_vs_market_cap"}},
      {"funding of exactly 0.05", [](CoinMetrics& r) { r.funding_rate_8h = 0.05; }, V{"funding_extreme"}},
      {"funding of -0.05", [](CoinMetrics& r) { r.funding_rate_8h = -0.05; }, V{"funding_extreme"}},
      {"NaN funding fails both bounds", [](CoinMetrics& r) { r.funding_rate_8h = report_nan; }, V{"all_clear"}},
      {"p of exactly 0.5", [](CoinMetrics& r) {
         // A price move of exactly 0.5 is not enough, even with open interest up by 3.
         r.price_change_pct_24h = 0.5;
         r.oi_change_pct_24h = 3;
       }, V{"all_clear"}},
      {"p 1 with o 1", [](CoinMetrics& r) {
         r.price_change_pct_24h = 1;
         r.oi_change_pct_24h = 1;
       }, V{"all_clear"}},
      {"taker 1.3 alone", [](CoinMetrics& r) { r.taker_buy_sell_ratio = 1.3; }, V{"taker_flow"}},
      {"taker 1.3 beside another flag", [](CoinMetrics& r) {
         // The same 1.3 fires in the case above; here the RSI flag silences it.
         r.taker_buy_sell_ratio = 1.3;
         r.rsi_14 = 75;
       }, V{"rsi"}},
      {"taker 0.85", [](CoinMetrics& r) { r.taker_buy_sell_ratio = 0.85; }, V{"taker_flow"}},
      {"ATH change of -5.0", [](CoinMetrics& r) { r.ath_change_pct = -5.0; }, V{"near_all_time_high"}},
      {"ATH change of -5.01", [](CoinMetrics& r) { r.ath_change_pct = -5.01; }, V{"all_clear"}},
      {"volume between the bounds", [](CoinMetrics& r) { r.futures_spot_volume_ratio = 5; }, V{"all_clear"}},
      {"fdv of 1.5", [](CoinMetrics& r) { r.fdv_mcap_ratio = 1.5; }, V{"fdv_dilution"}},
      {"every rule in table order", [](CoinMetrics& r) {
         // Twelve rules speak, so a taker ratio of 2, far past the 1.3 that fires alone, is
         // missing from the list. A new rule has to be added at its place in this order.
         fire_every_rule(r);
         r.taker_buy_sell_ratio = 2;
       },
       V{"squeeze_setup", "oi_vs_market_cap", "funding_extreme", "futures_vs_spot_volume", "volume_spike",
         "price_vs_oi", "funding_flip", "basis", "long_short_extreme", "fdv_dilution", "rsi",
         "near_all_time_high"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rules_of(record_with(c.change)), c.rules);
  }
}

// The whole serialized flag is compared, so wording, number format, color and severity are all
// fixed, and so is the key order.
TEST(BuildFlags, TextsAndLevels) {
  struct TextCase {
    const char* name;
    std::function<void(CoinMetrics&)> change;
    const char* json;
  };
  const TextCase cases[] = {
      {"all clear", [](CoinMetrics&) {},
       R"({"color":"none","rule":"all_clear","severity":"info",)"
       R"("text":"No extreme conditions detected. Metrics are within normal ranges."})"},
      {"flip without a current rate", [](CoinMetrics& r) {
         // No current rate is set, so the text says N/A in its place, while the weekly average is
         // printed with a sign and four decimals.
         r.funding_flip = "to_negative";
         r.funding_avg_7d_pct = 0.02;
       },
       R"({"color":"yellow","rule":"funding_flip","severity":"warn","text":"Funding just flipped negative (N/A / 8h) )"
       R"(after averaging positive (+0.0200% / 8h) over the trailing week — longs that were happily paying are )"
       R"(gone; often marks a sentiment turn."})"},
      {"near the high", [](CoinMetrics& r) { r.ath_change_pct = -3.2; },
       R"({"color":"yellow","rule":"near_all_time_high","severity":"warn","text":"Price is within 3.2% of its )"
       R"(all-time high — attention is typically elevated here, but so is blow-off-top / exhaustion risk."})"},
      {"squeeze on the account ratio", [](CoinMetrics& r) {
         // With no position ratio in the record, the account ratio stands for the top traders: 1.5
         // is quoted as 1.50x.
         r.divergence_flag = true;
         r.global_long_short_ratio = 0.7;
         r.top_trader_account_ratio = 1.5;
       },
       R"({"color":"red","rule":"squeeze_setup","severity":"bad","text":"SQUEEZE SETUP: retail/global accounts are )"
       R"(net SHORT (0.70x) while top traders are net LONG (1.50x). A move against retail positioning could )"
       R"(trigger a short squeeze."})"},
      {"ratio at its low", [](CoinMetrics& r) {
         // Without a last value of the hourly series, the text falls back to
         // global_long_short_ratio.
         r.ratio_extreme = "low";
         r.global_long_short_ratio = 0.9;
         r.global_ratio_24h_min = 0.9;
         r.global_ratio_24h_max = 1.4;
       },
       R"({"color":"yellow","rule":"long_short_extreme","severity":"warn","text":"Global long/short ratio (0.90x) )"
       R"(just hit its lowest point in 24h (range 0.90x - 1.40x) — crowd positioning is maximally short for this )"
       R"(window, a classic ingredient for a squeeze if price turns up."})"},
      {"ratio at its low quotes the hourly series, not the five-minute ratio", [](CoinMetrics& r) {
         // The quoted ratio has to match the claim: 0.95 is the lowest of the range 0.95 to 1.40,
         // while 1.25 lies inside it and would contradict the sentence.
         r.ratio_extreme = "low";
         r.global_long_short_ratio = 1.25;
         r.global_ratio_24h_last = 0.95;
         r.global_ratio_24h_min = 0.95;
         r.global_ratio_24h_max = 1.4;
       },
       R"({"color":"yellow","rule":"long_short_extreme","severity":"warn","text":"Global long/short ratio (0.95x) )"
       R"(just hit its lowest point in 24h (range 0.95x - 1.40x) — crowd positioning is maximally short for this )"
       R"(window, a classic ingredient for a squeeze if price turns up."})"},
      {"volume spike", [](CoinMetrics& r) {
         r.volume_spike_flag = true;
         r.volume_24h_median_ratio = 2.5;
         // Large amounts are shortened: 1.5e6 is written as $1.50M.
         r.weekly_volume_median_usd = 1.5e6;
       },
       R"({"color":"yellow","rule":"volume_spike","severity":"warn","text":"24h volume is 2.50x its trailing )"
       R"(7-day daily median ($1.50M) — unusually high activity."})"},
      {"leverage flushing out", [](CoinMetrics& r) {
         r.price_change_pct_24h = -3;
         // A double holds -4.25 exactly, so this is a true tie at one decimal. The wanted -4.3
         // fixes rounding away from zero, where rounding to even would give -4.2.
         r.oi_change_pct_24h = -4.25;
       },
       R"({"color":"green","rule":"price_vs_oi","severity":"info","text":"Price is down -3.00% and OI is down -4.3% )"
       R"(— looks like leverage flushing out (liquidations / deleveraging) rather than fresh selling; often )"
       R"(precedes stabilization."})"},
      {"oversold", [](CoinMetrics& r) { r.rsi_14 = 30; },
       R"({"color":"blue","rule":"rsi","severity":"info","text":"RSI(14, 1h) is 30.0 — technically oversold. )"
       R"(Momentum is stretched to the downside on this timeframe."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto flags = build_flags(record_with(c.change));
    // Calling front() on an empty vector is undefined, so the test stops here if there is no flag.
    // Only the first flag is compared.
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(boost::json::serialize(flag_to_json(flags.front())), c.json);
  }
}

TEST(CoinReport, ARecordWithNothingReadsAsUnknown) {
  const auto record = record_with([](CoinMetrics&) {});
  EXPECT_EQ(coin_summary_text(record),
            "ABC (ABCUSDT) has no price. No USDT perpetual was found for this ticker. No extreme conditions "
            "detected. Metrics are within normal ranges.");
  const auto rows = report_metric_rows(record);
  // Unknown values still get their rows, so a row can be found by its index.
  ASSERT_EQ(rows.size(), 22u);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    SCOPED_TRACE(rows[index].label);
    // An absent value reads as a plain No in row 18, not as unknown.
    EXPECT_EQ(rows[index].value, index == 18 ? "No" : "N/A");
  }
  EXPECT_EQ(rows[8].label, "Weekly volume median (daily, 7d)");
  const auto report = coin_report_text(record);
  // With no score the stress line is left out, and the flags follow the price line after one blank
  // line.
  EXPECT_TRUE(report.starts_with("ABC (ABCUSDT)\nPrice: N/A   24h: N/A\n\nFlags:\n1. No extreme")) << report;
  const auto item = build_analysis_item(record);
  // The error stands beside the other keys and does not replace them: a caller still gets the
  // flags, summary and report.
  EXPECT_EQ(item.at("error"), "no futures data");
  EXPECT_EQ(item.at("ticker"), "ABC");
  EXPECT_EQ(item.at("symbol"), "ABCUSDT");
  // The views point into the item's own keys, so the item has to outlive them.
  std::vector<std::string_view> keys;
  for (const auto& member : item) {
    keys.push_back(member.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string_view>{"error", "flags", "metrics", "report", "summary", "symbol", "ticker"}));
}

// A priced and scored record with flags and warnings: the summary's sentences, the report's header, rows and
// warning line.
TEST(CoinReport, FullRecordLayout) {
  const auto record = record_with([](CoinMetrics& r) {
    r.price = 65432.1;
    r.price_change_pct_24h = -1.234;
    r.futures_volume_usd = 1e9;
    r.composite_score = 27;
    // The label is printed as the record holds it. By the bounds of stress_label a score of 27
    // would be Moderate, so a text that worked the label out again would fail.
    r.composite_label = "Calm — low leverage stress";
    r.global_long_short_ratio = 1.5;
    r.ratio_extreme = "high";
    r.ath = 70000;
    r.ath_change_pct = report_nan;
    r.volume_24h_median_ratio = 2.2;
    r.volume_spike_flag = true;
    r.warnings = {"Spot ticker unavailable", "CoinGecko: no coin match"};
  });
  const auto summary = coin_summary_text(record);
  // The dash in the label becomes a comma here, as in spoken_text, while the report below keeps
  // it. The change of -1.234 is rounded to two decimals in both.
  EXPECT_TRUE(summary.starts_with("ABC (ABCUSDT) trades at $65,432.1, -1.23% in 24 hours. Leverage stress score 27 "
                                  "out of 100: Calm, low leverage stress. "))
      << summary;
  const auto report = coin_report_text(record);
  EXPECT_TRUE(report.starts_with("ABC (ABCUSDT)\nPrice: $65,432.1   24h: -1.23%\nStress score: 27/100 (Calm — low "
                                 "leverage stress)\n\nFlags:\n1. "))
      << report;
  // The extreme and the spike flag show up only as a note in brackets after the value they belong
  // to.
  EXPECT_NE(report.find("\nGlobal long/short: 1.50x (24h high)\n"), std::string::npos);
  EXPECT_NE(report.find("\n24h volume / weekly median: 2.20x (spike)\n"), std::string::npos);
  EXPECT_NE(report.find("\nATH: $70,000 (N/A)\n"), std::string::npos);
  EXPECT_TRUE(report.ends_with("\nSome fields unavailable: Spot ticker unavailable; CoinGecko: no coin match\n"));
  EXPECT_FALSE(build_analysis_item(record).contains("error"));
  // A label without a score gives no stress line and no stress sentence.
  auto unscored = record;
  // The label stays set, so this shows that the score decides whether stress is mentioned.
  unscored.composite_score.reset();
  EXPECT_EQ(coin_report_text(unscored).find("Stress score"), std::string::npos);
  EXPECT_EQ(coin_summary_text(unscored).find("Leverage stress"), std::string::npos);
}

TEST(CoinReport, SpokenTextSpellsTheShorthandOut) {
  // Matching goes by characters, not whole words, which is why OIL changes too. Runs of blanks and
  // tabs shrink to one space, the ends are trimmed, and a slash goes only where it is part of a
  // known shorthand: the one before MCap stays.
  EXPECT_EQ(spoken_text("  OI / MCap — high;\tfunding +0.01% / 8h,  RSI(14, 1h) is 70.0 OIL "),
            "open interest / MCap, high; funding +0.01% per 8 hours, hourly RSI is 70.0 open interestL");
}

// The ellipsis counts toward the limit, so a cut text keeps at most max_chars - 1 characters of
// its own. A text of exactly max_chars is returned whole.
TEST(CoinReport, TruncationKeepsWholeSentencesOrWords) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_chars;
    bool sentence_mode;
    std::string want;
  };
  // The second sentence would end past character 900, so the cut at 899 falls among the b's and
  // goes back to the full stop after the a's.
  const std::string sentences = std::string(880, 'a') + ". " + std::string(30, 'b') + ". tail";
  // 3490 + 1 + 20 is 3511 characters. The cut at 3499 falls among the x's, and the text goes back
  // to the space before them.
  const std::string words = std::string(3490, 'w') + " " + std::string(20, 'x');
  // In the fallback case, a limit of 12 leaves the 11 characters "aaaa bbbb c". They hold no
  // sentence end, so the cut goes back to the last space and gives "aaaa bbbb…".
  const Case cases[] = {
      {"short enough", "a. b", 4, true, "a. b"},
      {"last sentence within 899", sentences, 900, true, std::string(880, 'a') + ".…"},
      {"last space within 3499", words, 3500, false, std::string(3490, 'w') + "…"},
      {"no space keeps the cut", std::string(10, 'z'), 5, false, "zzzz…"},
      {"no sentence falls back to the space", "aaaa bbbb cccc", 12, true, "aaaa bbbb…"},
      // Characters, not bytes: each é is two bytes and one character.
      {"counts characters", "éé éé éé", 7, false, "éé éé…"},
      {"trailing spaces go", "aa    bb", 7, false, "aa…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncate_text(c.text, c.max_chars, c.sentence_mode), c.want);
  }
}

TEST(CoinReport, LongTextsAreCut) {
  // Twelve flags and sixty warnings: both texts run past their limits.
  const auto record = record_with([](CoinMetrics& r) {
    fire_every_rule(r);
    // Joined with semicolons, sixty texts of 53 characters make about 3,300, and the twelve flags
    // take the report past 3,500.
    r.warnings = std::vector<std::string>(60, "Some source unavailable because of a long explanation");
  });
  const auto summary = coin_summary_text(record);
  EXPECT_TRUE(summary.ends_with(".…")) << summary;
  const auto characters = [](const std::string& text) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Leaving them out
    // counts characters, so the ellipsis is one and not three.
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  EXPECT_LE(characters(summary), 900);
  // The lower bound makes sure the cut keeps as many sentences as fit; stopping after the first
  // would also meet the upper limit.
  EXPECT_GT(characters(summary), 700);
  const auto report = coin_report_text(record);
  EXPECT_TRUE(report.ends_with("…"));
  EXPECT_LE(characters(report), 3500);
  EXPECT_EQ(report.find("  …"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::tools
