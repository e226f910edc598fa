/*
 * Builds `Unlocks` from downloaded events, their fetch time, manual entries, day-open marks and
 * document entries, then checks the merged calendar and the views made from it. `list_view` and
 * `coins_view` also take the current prices and the time, while `collect_pending_opens` works on
 * plain events and names the contract opens that still have no mark. Time is passed in as a
 * constant, so window edges can be tested to the millisecond.
 */
#include "unlocks/unlock_views.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::int64_t now = 1'700'000'000'000;

// `coin` is used for three fields and therefore copied, while `id` and `slug` are moved. The slug
// matters most to callers, since the dense-schedule rule groups by it.
Event cached(std::string id, std::string coin, std::string slug, std::int64_t ts, double price = 0) {
  return Event{.id = std::move(id), .ts = ts, .name = coin + " project", .coin = coin, .gecko = "g-" + coin,
               .slug = std::move(slug), .tokens = 10, .price = price, .circ = 100,
               .allocs = {{"Team", "insiders", 10}}};
}

std::vector<std::string> ids(const boost::json::array& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    out.emplace_back(item.at("id").get_string());
  }
  return out;
}

TEST(UnlockList, EmptyState) {
  const Unlocks unlocks({}, 0, {}, {});
  EXPECT_EQ(types::write_json(list_view(unlocks, {}, now)),
            R"({"items":[],"note":"loading DefiLlama's unlock data","ok":false,"updated":0})");
}

// Both ends are inclusive: `b` and `c` sit exactly on them, `a` and `d` one millisecond outside.
// Each event has its own slug, so the dense-schedule rule cannot be what drops one.
TEST(UnlockList, WindowEndsToTheMillisecond) {
  const Unlocks unlocks({cached("a", "A", "a", now - list_back_ms - 1), cached("b", "B", "b", now - list_back_ms),
                         cached("c", "C", "c", now + list_ahead_ms), cached("d", "D", "d", now + list_ahead_ms + 1)},
                        now, {}, {});
  const auto reply = list_view(unlocks, {}, now);
  EXPECT_EQ(ids(reply.at("items").get_array()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(reply.at("ok"), true);
  EXPECT_EQ(reply.at("note"), "from the last download");
  EXPECT_EQ(reply.at("updated"), now);
}

// An event is hidden when its slug has at least three distinct days within 3 days either side of
// it. The rule is applied per event, so a schedule can be listed in part.
TEST(UnlockList, DenseSchedulesAreHidden) {
  struct Case {
    std::string_view name;
    std::vector<std::int64_t> days;  // of one slug, as offsets from now
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"three consecutive days", {0, 1, 2}, {}},
      {"two days", {0, 1}, {"e0", "e1"}},
      {"same day counted once", {0, 0, 1}, {"e0", "e1", "e2"}},
      // Day 3 is within 3 days of day 0 and day 6 of day 3: each sees only two days, day 3 sees three.
      {"spread runs", {0, 3, 6}, {"e0", "e2"}},
      {"four days apart", {0, 4, 8}, {"e0", "e1", "e2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> events;
    for (std::size_t index = 0; index < c.days.size(); ++index) {
      // Ids follow the position in `days`, not the day: in "spread runs" the hidden day 3 is `e1`.
      // The offsets must stay inside the list window, or that would remove events instead.
      events.push_back(cached(fmt::format("e{}", index), "A", "a", now + c.days[index] * day_ms));
    }
    const Unlocks unlocks(events, now, {}, {});
    EXPECT_EQ(ids(list_view(unlocks, {}, now).at("items").get_array()), c.listed);
  }
}

TEST(UnlockList, MergeOrderAndInheritance) {
  const Unlocks unlocks({cached("arb:1", "ARB", "arbitrum", now)}, now,
                        {Manual{.id = "m1", .coin = "ARB", .ts = now, .tokens = 5},
                         Manual{.id = "m2", .coin = "NEW", .name = "", .ts = now, .tokens = 5, .circ = 50}},
                        {}, {DocUnlock{.entry = {.id = "d1", .coin = "ARB", .ts = now, .tokens = 1}, .src = "s"},
                          DocUnlock{.entry = {.id = "d2", .coin = "NEW", .ts = now, .tokens = 1}, .src = "s"},
                          DocUnlock{.entry = {.id = "d3", .coin = "DOC", .ts = now, .tokens = 1}, .src = "u",
                                    .price = 2},
                          DocUnlock{.entry = {.id = "d4", .coin = "DOC", .ts = now - 1, .tokens = 1}, .src = "u"}});
  const auto events = unlocks.merged_events();
  std::vector<std::string> order;
  for (const auto& event : events) {
    order.push_back(event.id);
  }
  // Sorted by time, and at equal times downloaded events come before manual ones and those before
  // documents. `d1` and `d2` are absent because ARB and NEW already have entries from the other
  // sources. The indexes used below depend on this order.
  EXPECT_EQ(order, (std::vector<std::string>{"docs:d4", "arb:1", "manual:m1", "manual:m2", "docs:d3"}));
  // `m1` gives no name, slug or circulating amount, so it takes them from the downloaded event of
  // the same coin.
  const auto& manual = events[2];
  EXPECT_EQ(manual.slug, "arbitrum");
  EXPECT_EQ(manual.gecko, "g-ARB");
  EXPECT_EQ(manual.name, "ARB project");
  EXPECT_EQ(manual.circ, 100);
  EXPECT_EQ(manual.price, 0);
  EXPECT_TRUE(manual.manual);
  // NEW has no download to inherit from: the slug is made from the lower-cased coin, and the empty
  // name falls back to the coin.
  EXPECT_EQ(events[3].slug, "manual-new");
  EXPECT_EQ(events[3].name, "NEW");
  EXPECT_EQ(events[3].circ, 50);
  const auto& doc = events[4];
  EXPECT_EQ(doc.slug, "manual-doc");
  EXPECT_TRUE(doc.docs && doc.manual);
  EXPECT_EQ(doc.src, "u");
  EXPECT_EQ(doc.price, 2);
  // NEW and DOC are in the calendar but not here; the set covers downloaded events alone.
  EXPECT_EQ(unlocks.event_coins(), (std::set<std::string>{"ARB"}));
  // One slug's events are the merged calendar's events of that slug, the inherited slug of an entry included.
  for (const auto* slug : {"arbitrum", "manual-new", "manual-doc", "none"}) {
    std::vector<Event> want;
    std::copy_if(events.begin(), events.end(), std::back_inserter(want), [&](const Event& e) { return e.slug == slug; });
    EXPECT_EQ(unlocks.events_of_slug(slug), want) << slug;
  }
}

TEST(UnlockList, ACacheOfAnotherVersionIsListedAsNotFetched) {
  // A fetch time of 0 marks the data as not fetched, yet its events are still shown.
  const Unlocks unlocks({cached("a", "A", "a", now)}, 0, {}, {});
  const auto reply = list_view(unlocks, {}, now);
  EXPECT_EQ(reply.at("items").get_array().size(), 1U);
  EXPECT_EQ(reply.at("ok"), false);
  EXPECT_EQ(reply.at("updated"), 0);
}

TEST(UnlockList, SinceTheUnlockDaysOpen) {
  const auto ts = now - 10 * day_ms;
  // The mark is the contract's price at the day's open, filed under symbol and unlock time. From
  // 2.0 to the current 2.5 is a rise of 25 percent.
  const Unlocks unlocks({cached("a", "ABC", "abc", ts, 2.0)}, now, {}, {{mark_key("ABCUSDT", ts), 2.0}});
  // Taken by value because the reply is a temporary that ends with this statement.
  const auto items = list_view(unlocks, {{"ABCUSDT", 2.5}}, now).at("items").get_array();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].at("since_pct").as_double(), 25.0);
  EXPECT_EQ(items[0].at("symbol"), "ABCUSDT");
  // Without a mark the field is null, even though the event has a price of its own that could be
  // compared.
  const Unlocks unmarked({cached("a", "ABC", "abc", ts, 2.0)}, now, {}, {});
  EXPECT_TRUE(list_view(unmarked, {{"ABCUSDT", 2.5}}, now).at("items").get_array()[0].at("since_pct").is_null());
}

// An unlock exactly at `now` counts as past, so `p2` is PAST's last and it has no next. FUT's next
// is the nearer `f2`, although `f1` is given first.
TEST(UnlockCoins, NextAndLast) {
  const Unlocks unlocks({cached("p1", "PAST", "past", now - 5), cached("p2", "PAST", "past", now),
                         cached("f1", "FUT", "fut", now + 9), cached("f2", "FUT", "fut", now + 1),
                         cached("b1", "BOTH", "both", now - 1), cached("b2", "BOTH", "both", now + 1)},
                        now, {}, {});
  EXPECT_EQ(types::write_json(coins_view(unlocks, {{"FUTUSDT", 1.0}}, now)),
            R"([{"coin":"BOTH","last":1699999999999,"name":"BOTH project","next":1700000000001,"slug":"both","symbol":""},)"
            R"({"coin":"FUT","last":null,"name":"FUT project","next":1700000000001,"slug":"fut","symbol":"FUTUSDT"},)"
            R"({"coin":"PAST","last":1700000000000,"name":"PAST project","next":null,"slug":"past","symbol":""}])");
}

TEST(PendingOpens, LastThirtyDaysWithAContractAndNoMark) {
  // Just `edge` and `now` qualify. The others each miss one condition: `old` is a millisecond too
  // early, `later` still ahead, `nocontract` has no price for Z, and `marked` already has its
  // open.
  const std::vector<Event> events{cached("old", "A", "a", now - list_back_ms - 1), cached("edge", "A", "a", now - list_back_ms),
                                  cached("now", "B", "b", now), cached("later", "A", "a", now + 1),
                                  cached("nocontract", "Z", "z", now), cached("marked", "A", "a", now - day_ms)};
  const PriceIndex prices(PriceMap{{"AUSDT", 1.0}, {"BUSDT", 1.0}});
  const Marks marks{{mark_key("AUSDT", now - day_ms), 1.0}};
  const auto pending = collect_pending_opens(events, now, prices, marks);
  EXPECT_EQ(pending, (std::vector<std::pair<std::string, std::int64_t>>{{"AUSDT", now - list_back_ms}, {"BUSDT", now}}));
  // Rounds down, not toward zero: plain integer division would put -1 on day 0 instead of the day
  // before.
  EXPECT_EQ(day_start(-1), -day_ms);
}

}  // namespace
}  // namespace kestrune::unlocks
