#include "aggregate/bar_text_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

constexpr std::int64_t tf = 60000;
constexpr BarSeriesKey btc{.symbol = "BTCUSDT", .tf_ms = tf, .group = 1, .mask = 65535};

// The symbol's epoch after `changes` moves in its first watch.
constexpr SymbolEpochMark at(std::uint64_t changes) { return {.watch = 1, .changes = changes}; }

KeptBar bar(std::int64_t start, std::string text) {
  const std::size_t length = text.size();
  return KeptBar{.start = start, .first_minute = start, .block = std::make_shared<const std::string>(std::move(text)),
                 .length = length};
}

// "start:text" of each bar kept, or "none".
std::string kept_text(BarTextCache& cache, const BarSeriesKey& key, SymbolEpochMark epoch) {
  const auto series = cache.find(key, epoch);
  if (!series) {
    return "none";
  }
  std::string text;
  for (const auto& kept : series->bars) {
    text += fmt::format("{}{}:{}", text.empty() ? "" : " ", kept.start / tf, kept.text());
  }
  return text;
}

TEST(BarTextCache, BarsMergeInOrderAndANewerTextReplacesItsBar) {
  BarTextCache cache;
  cache.add(btc, at(1), {bar(2 * tf, "b"), bar(4 * tf, "d")}, /*held_from=*/0);
  cache.add(btc, at(1), {bar(1 * tf, "a"), bar(4 * tf, "D"), bar(5 * tf, "e")}, 0);
  EXPECT_EQ(kept_text(cache, btc, at(1)), "1:a 2:b 4:D 5:e");
  EXPECT_EQ(cache.size(), 1U);
}

TEST(BarTextCache, CoveredSpansJoinWhereTheyTouchAndStartOverWithANewEpoch) {
  struct Case {
    const char* name;
    std::vector<BarSpan> added;
    std::vector<BarSpan> want;
  };
  const Case cases[] = {
      {"apart, out of order", {{5, 7}, {1, 2}}, {{1, 2}, {5, 7}}},
      {"touching", {{1, 3}, {3, 5}}, {{1, 5}}},
      {"one bridging two", {{1, 2}, {4, 5}, {2, 4}}, {{1, 5}}},
      {"inside another", {{1, 9}, {3, 4}}, {{1, 9}}},
      {"empty spans add nothing", {{4, 4}, {6, 5}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarTextCache cache;
    for (const auto& span : c.added) {
      cache.add(btc, at(1), {}, 0, {span.from * tf, span.to * tf});
    }
    const auto series = cache.find(btc, at(1));
    std::vector<BarSpan> covered;
    if (series) {
      for (const auto& span : series->covered) {
        covered.push_back({span.from / tf, span.to / tf});
      }
    }
    EXPECT_EQ(covered, c.want);
  }
  BarTextCache cache;
  cache.add(btc, at(1), {}, 0, {tf, 2 * tf});
  cache.add(btc, at(2), {}, 0, {3 * tf, 4 * tf});
  EXPECT_EQ(cache.find(btc, at(2))->covered, (std::vector<BarSpan>{{3 * tf, 4 * tf}}));
}

TEST(BarTextCache, ASeriesServesOnlyTheEpochItWasWrittenAt) {
  BarTextCache cache;
  cache.add(btc, at(2), {bar(tf, "a")}, 0);
  EXPECT_EQ(kept_text(cache, btc, at(1)), "none");
  EXPECT_EQ(kept_text(cache, btc, at(3)), "none");
  // Bars written before the series' epoch moved are stale: dropped, not merged.
  cache.add(btc, at(1), {bar(2 * tf, "b")}, 0);
  EXPECT_EQ(kept_text(cache, btc, at(2)), "1:a");
  // Bars of a later epoch replace the whole series.
  cache.add(btc, at(3), {bar(2 * tf, "B")}, 0);
  EXPECT_EQ(kept_text(cache, btc, at(3)), "2:B");
  EXPECT_EQ(kept_text(cache, btc, at(2)), "none");
  // The symbol removed and watched again: its new epoch starts over but outranks every mark of the earlier watch,
  // whose bars, from a reader still on the old state, never serve it.
  const SymbolEpochMark rewatched{.watch = 2, .changes = 0};
  EXPECT_EQ(kept_text(cache, btc, rewatched), "none");
  cache.add(btc, rewatched, {bar(3 * tf, "c")}, 0);
  cache.add(btc, at(9), {bar(4 * tf, "stale")}, 0);
  EXPECT_EQ(kept_text(cache, btc, rewatched), "3:c");
}

TEST(BarTextCache, BarsWhoseMinutesTheRetentionTookAreDropped) {
  BarTextCache cache;
  cache.add(btc, at(0), {bar(1 * tf, "a"), bar(2 * tf, "b")}, 0);
  // The earliest trade held sits where the first bar ends: that bar has no minute left.
  cache.add(btc, at(0), {bar(3 * tf, "c")}, /*held_from=*/2 * tf);
  EXPECT_EQ(kept_text(cache, btc, at(0)), "2:b 3:c");
}

TEST(BarTextCache, SeriesAreKeyedByEveryPartAndTheLeastRecentlyUsedGoesFirst) {
  BarTextCache cache;
  const BarSeriesKey others[] = {{"ETHUSDT", tf, 1, 65535}, {"BTCUSDT", 5 * tf, 1, 65535},
                                 {"BTCUSDT", tf, 2, 65535}, {"BTCUSDT", tf, 1, 1}};
  cache.add(btc, at(0), {bar(tf, "btc")}, 0);
  for (const auto& key : others) {
    cache.add(key, at(0), {bar(tf, "other")}, 0);
  }
  EXPECT_EQ(kept_text(cache, btc, at(0)), "1:btc");
  for (const auto& key : others) {
    EXPECT_EQ(kept_text(cache, key, at(0)), "1:other");
  }
  // Fill to the brim after using btc last: the first series that was not used since goes.
  EXPECT_EQ(kept_text(cache, btc, at(0)), "1:btc");
  const std::size_t fillers = BarTextCache::capacity - 5 + 1;
  for (std::size_t index = 0; index < fillers; ++index) {
    cache.add({"FILLUSDT", static_cast<std::int64_t>(index + 2) * tf, 1, 65535}, at(0), {bar(tf, "f")}, 0);
  }
  EXPECT_EQ(cache.size(), BarTextCache::capacity);
  EXPECT_EQ(kept_text(cache, others[0], at(0)), "none");
  EXPECT_EQ(kept_text(cache, btc, at(0)), "1:btc");
}

TEST(BarTextCache, SeriesBeyondTheByteBudgetGoLeastRecentlyUsedFirst) {
  const std::size_t one_bar = kept_bar_bytes(bar(tf, "text"));
  BarTextCache cache(/*budget_bytes=*/3 * one_bar);
  const BarSeriesKey first{"AUSDT", tf, 1, 1};
  const BarSeriesKey second{"BUSDT", tf, 1, 1};
  const BarSeriesKey third{"CUSDT", tf, 1, 1};
  cache.add(first, at(0), {bar(tf, "text"), bar(2 * tf, "text")}, 0);
  cache.add(second, at(0), {bar(tf, "text")}, 0);
  EXPECT_EQ(cache.bytes(), 3 * one_bar);  // at the budget: all kept
  EXPECT_EQ(kept_text(cache, first, at(0)), "1:text 2:text");
  // One bar past it: the series not used for longest goes, though it was added after the other.
  cache.add(third, at(0), {bar(tf, "text")}, 0);
  EXPECT_EQ(kept_text(cache, second, at(0)), "none");
  EXPECT_EQ(kept_text(cache, first, at(0)), "1:text 2:text");
  EXPECT_EQ(kept_text(cache, third, at(0)), "1:text");
  EXPECT_EQ(cache.bytes(), 3 * one_bar);
  cache.remove_symbol("AUSDT");
  EXPECT_EQ(cache.bytes(), one_bar);
}

TEST(BarTextCache, ASeriesThatGrowsPastTheWholeBudgetIsNotKept) {
  // Texts past the string's inner buffer, so that a byte more is a byte more held.
  const std::string text = "a bar's text, long";
  const std::size_t one_bar = kept_bar_bytes(bar(tf, text));
  struct Case {
    const char* name;
    std::string third_text;
    std::string kept;
    std::string other;
  };
  const Case cases[] = {
      {"as big as the budget: kept, the other series makes room", text,
       fmt::format("1:{0} 2:{0} 3:{0}", text), "none"},
      {"a byte bigger: dropped whole, the other series stays", text + "!", "none", "1:" + text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarTextCache cache(/*budget_bytes=*/3 * one_bar);
    const BarSeriesKey other{"ETHUSDT", tf, 1, 1};
    cache.add(other, at(0), {bar(tf, text)}, 0);
    cache.add(btc, at(0), {bar(tf, text), bar(2 * tf, text)}, 0);
    cache.add(btc, at(0), {bar(3 * tf, c.third_text)}, 0);
    EXPECT_EQ(kept_text(cache, btc, at(0)), c.kept);
    EXPECT_EQ(kept_text(cache, other, at(0)), c.other);
    EXPECT_LE(cache.bytes(), 3 * one_bar);
  }
}

TEST(BarTextCache, ABlockCountsItsSpareRoom) {
  // A call's reply text is reserved for its longest case and kept as it is.
  std::string reserved;
  reserved.reserve(4096);
  reserved = "a bar's text, long";
  const std::size_t length = reserved.size();
  const KeptBar roomy{.start = tf, .first_minute = tf, .block = std::make_shared<const std::string>(std::move(reserved)),
                      .length = length};
  EXPECT_GE(kept_bar_bytes(roomy), sizeof(KeptBar) + 4096);
  BarTextCache cache(/*budget_bytes=*/kept_bar_bytes(roomy) - 1);
  cache.add(btc, at(0), {roomy}, 0);
  EXPECT_EQ(kept_text(cache, btc, at(0)), "none");
  EXPECT_EQ(cache.bytes(), 0U);
}

TEST(BarTextCache, RemovingASymbolLeavesLongerNamesThatStartWithIt) {
  BarTextCache cache;
  cache.add({"BTC", tf, 1, 1}, at(0), {bar(tf, "short")}, 0);
  cache.add(btc, at(0), {bar(tf, "long")}, 0);
  cache.remove_symbol("BTC");
  EXPECT_EQ(cache.size(), 1U);
  EXPECT_EQ(kept_text(cache, btc, at(0)), "1:long");
}

}  // namespace
}  // namespace kestrune::aggregate
