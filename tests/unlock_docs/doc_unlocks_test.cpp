/*
 * Checks how a token schedule becomes dated unlock entries, and which coins' entries are handed
 * on. Dates are first tested alone, as every later step depends on reading them. The derivation is
 * then given a coin, a schedule and a fixed present moment: each group's amount is split into a
 * launch share, a cliff release and instalments, and amounts falling on one day are gathered into
 * one entry. Finally, collection picks the entries of approved coins and attaches a source address
 * and a price.
 */
#include "unlock_docs/doc_unlocks.hpp"

#include <chrono>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::unlock_docs {
namespace {

using namespace std::chrono;

// Gives midnight UTC of a day in milliseconds since 1970, so 2 January 1970 is 86,400,000. The
// date is not validated: 31 February 2025 would quietly become 3 March.
std::int64_t day_ms(int y, unsigned m, unsigned d) {
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() * 86'400'000LL;
}

// 1 March 2025: the example's dates from January 2025 to July 2026 all lie inside the window.
const std::int64_t now = day_ms(2025, 3, 1);

// White space around the text is ignored, a month alone means its first day, and months and days
// may have one digit. The rest must be exactly a real date: 30 February, month 13, a leading sign,
// a two-digit year or a time after the day give no value.
TEST(ParseDay, ReadsDaysAndMonths) {
  const struct {
    std::string_view text;
    std::optional<sys_days> day;
  } cases[] = {
      {"2025-03-14", sys_days(2025y / 3 / 14)},
      {" 2025-03 \n", sys_days(2025y / 3 / 1)},
      {"2025-3-4", sys_days(2025y / 3 / 4)},
      {"2024-02-29", sys_days(2024y / 2 / 29)},
      {"14/03/2025", std::nullopt},
      {"2025-02-30", std::nullopt},
      {"+2025-03-14", std::nullopt},
      {"25-03-14", std::nullopt},
      {"2025-03-14T00:00", std::nullopt},
      {"2025-13", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_day(c.text), c.day) << c.text;
  }
}

// Of a supply of 1e6 this group gets 10%, or 100,000 tokens: 20% of them, 20,000, at launch and
// the other 80,000 in 12 monthly parts after a cliff of 6 months. The spaces around the name are
// there to be trimmed.
Group example_group() {
  return Group{.name = " Team ",
               .category = "insiders",
               .share_pct = 10,
               .at_tge_pct = 20,
               .cliff_months = 6,
               .vesting = "monthly",
               .vest_months = 12};
}

// The cliff from 31 January ends on 31 July and releases nothing itself, since cliff_release_pct
// is left at zero. The first instalment comes a month later, on 31 August, which makes 1 launch
// entry plus 12 instalments.
TEST(DeriveDocUnlocks, TheMonthlyExample) {
  const DocCoin coin{.coin = "AbC", .name = "Abc", .circ = 5, .tge = "2025-01-31"};
  // From the launch to the last instalment, all inside the window of 1 September 2025.
  const auto entries =
      derive_doc_unlocks(coin, Schedule{.total_supply = 1e6, .groups = {example_group()}}, day_ms(2025, 9, 1));
  ASSERT_EQ(entries.size(), 13u);
  // The id joins the coin in lower case with the day in seconds, while the coin field keeps its
  // own spelling, AbC.
  EXPECT_EQ(entries[0], (unlocks::Manual{.id = fmt::format("docs-abc-{}", day_ms(2025, 1, 31) / 1000),
                                         .coin = "AbC",
                                         .name = "Abc",
                                         .ts = day_ms(2025, 1, 31),
                                         .tokens = 20000,
                                         .circ = 5,
                                         .allocs = {{"Team", "insiders", 20000}}}));
  // Each date is counted from the cliff end, not from the previous instalment. A month without a
  // 31st uses its last day, yet 28 February 2026 is followed by 31 March and not by 28 March.
  const std::int64_t expected_days[] = {day_ms(2025, 8, 31),  day_ms(2025, 9, 30),  day_ms(2025, 10, 31),
                                        day_ms(2025, 11, 30), day_ms(2025, 12, 31), day_ms(2026, 1, 31),
                                        day_ms(2026, 2, 28),  day_ms(2026, 3, 31),  day_ms(2026, 4, 30),
                                        day_ms(2026, 5, 31),  day_ms(2026, 6, 30),  day_ms(2026, 7, 31)};
  for (std::size_t index = 0; index < 12; ++index) {
    EXPECT_EQ(entries[index + 1].ts, expected_days[index]) << index;
    // Exact equality holds because the expected value comes from the same division, 80000 by 12.
    // Adding up or rounding the parts differently could break it.
    EXPECT_EQ(entries[index + 1].tokens, 80000.0 / 12) << index;
  }
}

// Some results worked through. A cliff of 1.5 months from 10 January is one month to 10 February
// plus 15 days. Percentages apply to the whole amount, so 50% at launch and 80% at the cliff of
// 100 tokens give 50 and then only the 50 left. Eight months in quarters is 2.67, rounded to 3
// instalments of 30. Yearly vesting over 900,000 years pays 1 token a year, of which only 1
// January 2026 lies in the window, and the groups with 1e300 months add nothing.
TEST(DeriveDocUnlocks, Cases) {
  const struct {
    std::string_view name;
    DocCoin coin;
    Schedule schedule;
    std::vector<std::pair<std::int64_t, double>> expected;  // ts, tokens
  } cases[] = {
      {"a cliff of 1.5 months from 10 January ends on 25 February",
       {.tge = "2025-01-10"},
       {.groups = {{.tokens = 100, .cliff_months = 1.5, .vesting = "none"}}},
       {{day_ms(2025, 2, 25), 100}}},
      {"a cliff release after the launch share is cut to what remains",
       {.tge = "2025-01-10"},
       {.groups = {{.tokens = 100, .at_tge_pct = 50, .cliff_months = 1, .cliff_release_pct = 80,
                    .vesting = "monthly", .vest_months = 6}}},
       {{day_ms(2025, 1, 10), 50}, {day_ms(2025, 2, 10), 50}}},
      {"without a launch date the start date dates the launch share, an undated group is skipped",
       {},
       {.groups = {{.tokens = 10, .at_tge_pct = 100, .start_date = "2025-02"}, {.tokens = 10, .at_tge_pct = 100}}},
       {{day_ms(2025, 2, 1), 10}}},
      {"the typed launch date beats the schedule's",
       {.tge = "2025-01-05"},
       {.tge_date = "2025-01-01", .groups = {{.tokens = 10, .at_tge_pct = 100}}},
       {{day_ms(2025, 1, 5), 10}}},
      {"linear gives only the launch and cliff amounts",
       {.tge = "2025-01-01"},
       {.groups = {{.tokens = 10, .at_tge_pct = 10, .cliff_months = 1, .cliff_release_pct = 10, .vesting = "linear",
                    .vest_months = 12}}},
       {{day_ms(2025, 1, 1), 1}, {day_ms(2025, 2, 1), 1}}},
      {"a share needs a supply",
       {.total = 0, .tge = "2025-01-01"},
       {.groups = {{.share_pct = 10, .at_tge_pct = 100}}},
       {}},
      {"the coin's total stands in for the schedule's supply",
       {.total = 1000, .tge = "2025-01-01"},
       {.total_supply = 0, .groups = {{.share_pct = 10, .at_tge_pct = 100}}},
       {{day_ms(2025, 1, 1), 100}}},
      {"the window keeps 400 days back and 365 ahead, both ends included",
       {.tge = "2024-01-26"},
       {.groups = {{.tokens = 1, .at_tge_pct = 100},
                   {.tokens = 1, .vesting = "none", .start_date = "2024-01-25"},
                   {.tokens = 1, .vesting = "none", .start_date = "2026-03-01"},
                   {.tokens = 1, .vesting = "none", .start_date = "2026-03-02"}}},
       {{day_ms(2024, 1, 26), 1}, {day_ms(2026, 3, 1), 1}}},
      {"quarterly rounds the count of instalments",
       {.tge = "2025-01-01"},
       {.groups = {{.tokens = 90, .vesting = "quarterly", .vest_months = 8}}},
       {{day_ms(2025, 4, 1), 30}, {day_ms(2025, 7, 1), 30}, {day_ms(2025, 10, 1), 30}}},
      {"vesting of no months puts the rest at the cliff end",
       {.tge = "2025-01-01"},
       {.groups = {{.tokens = 5, .vesting = "yearly"}}},
       {{day_ms(2025, 1, 1), 5}}},
      {"absurd months cost only the window",
       {.tge = "2025-01-01"},
       {.groups = {{.tokens = 900000, .vesting = "yearly", .vest_months = 12 * 900000.0},
                   {.tokens = 1e6, .vesting = "monthly", .vest_months = 1e300},
                   {.tokens = 1, .cliff_months = 1e300, .vesting = "none"}}},
       {{day_ms(2026, 1, 1), 1}}},
  };
  // Every case uses the same present, 1 March 2025, whose window runs from 26 January 2024 to 1
  // March 2026.
  for (const auto& c : cases) {
    const auto entries = derive_doc_unlocks(c.coin, c.schedule, now);
    std::vector<std::pair<std::int64_t, double>> got;
    for (const auto& entry : entries) {
      got.emplace_back(entry.ts, entry.tokens);
    }
    // The vectors are compared in sequence, so the entries must also come out in date order.
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Amounts are merged when both name and category agree: 1 and 2 become one alloc of 3. An unknown
// category is replaced by Uncategorized and stays separate, though the name is the same, and the
// entry's total of 7 covers both.
TEST(DeriveDocUnlocks, OneDayGathersItsGroups) {
  const DocCoin coin{.coin = "X", .tge = "2025-01-01"};
  const Schedule schedule{.groups = {{.name = "Team", .category = "insiders", .tokens = 1, .at_tge_pct = 100},
                                     {.name = "Team", .category = "insiders", .tokens = 2, .at_tge_pct = 100},
                                     {.name = "Team", .category = "weird", .tokens = 4, .at_tge_pct = 100}}};
  const auto entries = derive_doc_unlocks(coin, schedule, now);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tokens, 7);
  EXPECT_EQ(entries[0].allocs,
            (std::vector<unlocks::Alloc>{{"Team", "insiders", 3}, {"Team", "Uncategorized", 4}}));
}

// Only the status ok lets a coin's entries through; no and an unset status both hold them back. A
// gives one entry and D two, hence three.
TEST(CollectDocUnlocks, OnlyApprovedCoinsWithTheirSource) {
  const unlocks::Manual entry{.id = "docs-a-1", .ts = 1000};
  std::map<std::string, DocCoin, std::less<>> coins{
      {"A", {.coin = "A", .price = 2, .pages = {{.url = "https://a.example/p"}}, .unlocks = {entry}, .status = "ok"}},
      {"B", {.coin = "B", .unlocks = {entry}, .status = "no"}},
      {"C", {.coin = "C", .unlocks = {entry}}},
      {"D",
       {.coin = "D",
        .pdf = "https://d.example/w.pdf",
        .schedule = Schedule{.groups = {{.url = "ftp://d.example"}, {.url = "htt"}, {.url = "https://d.example/g"}}},
        .unlocks = {entry, entry},
        .status = "ok"}},
  };
  const auto collected = collect_doc_unlocks(coins);
  ASSERT_EQ(collected.size(), 3u);
  // The address is that of A's page, and the coin's price of 2 travels with the entry.
  EXPECT_EQ(collected[0], (unlocks::DocUnlock{entry, "https://a.example/p", 2}));
  // D's first two group addresses are passed over, one for its scheme and one, htt, for being too
  // short to hold a web scheme. The third is taken, ahead of the coin's pdf.
  EXPECT_EQ(collected[1].src, "https://d.example/g");
  // With neither pages nor a schedule the pdf is the source, returned as it stands even without a
  // scheme.
  EXPECT_EQ(source_url(DocCoin{.pdf = "w.pdf"}), "w.pdf");
}

}  // namespace
}  // namespace kestrune::unlock_docs
