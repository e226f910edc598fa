/*
 * Turns a coin's vesting schedule into dated unlock entries and gathers the approved coins'
 * entries for the calendar. Everything passes through one list of raw events: each allocation
 * group is split into a launch part, a cliff part and instalments, and a small collector drops
 * what lies outside the time window or is negligible. The list is then sorted by day, and the
 * events of a day become one entry whose allocations are merged by name and category. Schedule
 * figures are doubles that may be NaN, infinite or huge, so the helpers bound them before they
 * become dates or counts.
 */
#include "unlock_docs/doc_unlocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "readers/news_text.hpp"
#include "types/unicode_case.hpp"
#include "types/white_space.hpp"

namespace kestrune::unlock_docs {
namespace {

using std::chrono::sys_days;

constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t window_back_ms = 34'560'000'000;
constexpr std::int64_t window_ahead_ms = 31'536'000'000;
// Caps whole cliff months and instalment counts, so that an infinite or huge figure in a schedule
// still leaves a finite number to compute with.
constexpr double max_count = 4294967295.0;
// The calendar's years; a date beyond them ends its group.
constexpr std::int64_t first_year = -32767;
constexpr std::int64_t last_year = 32767;

// Compared exactly, case included: "publicsale" is not in the list and its group ends up as
// "Uncategorized".
constexpr std::array<std::string_view, 10> known_categories{
    "airdrop", "staking", "farming", "insiders", "ecosystem", "liquidity", "publicSale", "privateSale",
    "Uncategorized", "noncirculating"};

// Only the characters 0 to 9 count, so a sign, a space or an empty part gives no value. The
// callers allow at most four characters, which keeps the int from overflowing.
std::optional<int> digits(std::string_view text, std::size_t min_length, std::size_t max_length) {
  if (text.size() < min_length || text.size() > max_length) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<sys_days> exact_day(std::string_view text) {
  const auto first_dash = text.find('-');
  // A missing first dash is passed on as npos; searching from npos + 1 would wrap around to 0 and
  // start over at the beginning.
  const auto second_dash = first_dash == std::string_view::npos ? first_dash : text.find('-', first_dash + 1);
  if (second_dash == std::string_view::npos) {
    return std::nullopt;
  }
  const auto year = digits(text.substr(0, first_dash), 4, 4);
  const auto month = digits(text.substr(first_dash + 1, second_dash - first_dash - 1), 1, 2);
  // The day takes everything after the second dash, so "2025-03-14-01" fails here, "14-01" being
  // longer than two characters. parse_day relies on that when it appends "-01".
  const auto day = digits(text.substr(second_dash + 1), 1, 2);
  if (!year || !month || !day) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects days the month does not have, such as 2025-02-30, which would otherwise roll over into
  // March on conversion.
  if (!date.ok()) {
    return std::nullopt;
  }
  return sys_days(date);
}

std::int64_t day_ts(sys_days day) { return static_cast<std::int64_t>(day.time_since_epoch().count()) * day_ms; }

// The day plus whole months, the day of month clamped to the month's last; none past the calendar's years.
std::optional<sys_days> add_months(sys_days start, double months) {
  // Works on a running month number. For 2025-01-31 plus 1 it is 2025 * 12 + 0 + 1 = 24301, which
  // gives year 2025 and month 24301 - 24300 + 1 = 2, and the day 31 is clamped to 28. The months
  // must be a whole number.
  const std::chrono::year_month_day date(start);
  const auto index = static_cast<double>(static_cast<int>(date.year())) * 12 +
                     static_cast<double>(static_cast<unsigned>(date.month()) - 1) + months;
  const auto year = std::floor(index / 12);
  if (year < first_year || year > last_year) {
    return std::nullopt;
  }
  const auto month = static_cast<unsigned>(index - year * 12) + 1;
  const std::chrono::year_month last{std::chrono::year(static_cast<int>(year)), std::chrono::month(month)};
  const auto day = std::min(date.day(), std::chrono::year_month_day_last(last.year(), std::chrono::month_day_last(
                                                                                          last.month()))
                                            .day());
  return sys_days(std::chrono::year_month_day(last.year(), last.month(), day));
}

std::optional<sys_days> add_days(sys_days start, double days) {
  const auto total = static_cast<double>(start.time_since_epoch().count()) + days;
  // Day numbers of the calendar's first and last years.
  constexpr double lowest = -12687428.0;
  constexpr double highest = 11248737.0;
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // as well before the cast to an integer.
  if (!(total >= lowest && total <= highest)) {
    return std::nullopt;
  }
  return sys_days(std::chrono::days(static_cast<std::int64_t>(total)));
}

// A percentage as a share of 1, NaN read as 0.
double share_of(double pct) { return std::isnan(pct) ? 0 : std::clamp(pct, 0.0, 100.0) / 100; }

// Keeps sums that overflow to infinity out of the entries; they become 0.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

// One release of one group on one day, before the releases of a day are merged. The category is a
// view into the schedule's group or a literal, so the schedule must outlive the list.
struct RawEvent {
  std::int64_t ts;
  std::string name;
  std::string_view category;
  double tokens;
};

// Months between two instalments. Daily vesting is put into monthly steps, so the calendar gets
// one entry a month instead of one a day. A word not listed here has no step.
std::optional<double> vesting_step(std::string_view vesting) {
  if (vesting == "monthly" || vesting == "daily_linear") {
    return 1;
  }
  if (vesting == "quarterly") {
    return 3;
  }
  if (vesting == "semiannual") {
    return 6;
  }
  if (vesting == "yearly") {
    return 12;
  }
  return std::nullopt;
}

// Collects the events of one group and applies the same filter to each, so the code that splits a
// group need not check the window itself.
class GroupEvents {
public:
  GroupEvents(std::vector<RawEvent>& out, std::string name, std::string_view category, double tokens,
              std::int64_t from_ms, std::int64_t to_ms)
      : out_(out), name_(std::move(name)), category_(category), tokens_(tokens), from_ms_(from_ms), to_ms_(to_ms) {}

  void add(sys_days day, double amount) {
    const auto ts = day_ts(day);
    // Drops amounts up to a millionth of the group's tokens, which covers zero parts and rounding
    // leftovers. A NaN amount fails the comparison and is dropped too.
    if (amount > tokens_ * 0.000001 && ts >= from_ms_ && ts <= to_ms_) {
      out_.push_back({ts, name_, category_, amount});
    }
  }
  std::int64_t to_ms() const { return to_ms_; }
  std::int64_t from_ms() const { return from_ms_; }

private:
  std::vector<RawEvent>& out_;
  std::string name_;
  std::string_view category_;
  double tokens_;
  std::int64_t from_ms_;
  std::int64_t to_ms_;
};

// The rest after the cliff in n instalments, one step apart from one step after the cliff; only those inside the
// window are computed.
void add_instalments(GroupEvents& events, sys_days cliff_end, double rest, double vest_months, double step) {
  // At least one instalment, so a vesting time shorter than half a step still pays out once. Ten
  // months in quarterly steps make round(3.33) = 3 instalments, at 3, 6 and 9 months after the
  // cliff.
  const double count = std::clamp(std::round(vest_months / step), 1.0, max_count);
  const double each = rest / count;
  // Dividing by 31, the longest month, never overestimates the months up to the window, so no
  // instalment inside it is skipped. A window that opens 1000 days after the cliff gives
  // floor(32.26) = 32, and a monthly plan starts at instalment 32; any still too early are
  // filtered out by add.
  const auto months_to_window =
      std::floor(static_cast<double>(events.from_ms() / day_ms - cliff_end.time_since_epoch().count()) / 31);
  double first = std::max(1.0, std::floor(months_to_window / step));
  for (double index = first; index <= count; ++index) {
    // Each date is counted from the cliff's end and not from the instalment before. A cliff on 31
    // January thus gives 28 February and then 31 March, without the clamped day carrying on.
    const auto day = add_months(cliff_end, index * step);
    if (!day || day_ts(*day) > events.to_ms()) {
      return;
    }
    events.add(*day, each);
  }
}

// Splits one group into events. With 1000 tokens, 10% at launch, 20% at the cliff and 24 monthly
// instalments, it adds 100, then 200, then 700 / 24 = 29.17 a month. A group without a usable
// amount or any start day adds nothing.
void add_group(std::vector<RawEvent>& out, const Group& group, std::optional<sys_days> launch, double supply,
               std::int64_t from_ms, std::int64_t to_ms) {
  double tokens = 0;
  // A stated token amount goes before the percentage of the supply. NaN is not greater than 0, so
  // it counts as not stated.
  if (group.tokens && *group.tokens > 0) {
    tokens = *group.tokens;
  } else if (group.share_pct && *group.share_pct > 0 && supply > 0) {
    tokens = *group.share_pct / 100 * supply;
  } else {
    return;
  }
  // The group's own start date counts first; a missing or unreadable one falls back to the launch
  // day.
  auto start = group.start_date ? parse_day(*group.start_date) : std::nullopt;
  if (!start) {
    start = launch;
  }
  if (!start) {
    return;
  }
  const auto category = std::ranges::find(known_categories, group.category) != known_categories.end()
                            ? std::string_view(group.category)
                            : std::string_view("Uncategorized");
  GroupEvents events(out, std::string(types::trim_white_space(group.name)), category, tokens, from_ms, to_ms);

  const double at_tge = share_of(group.at_tge_pct) * tokens;
  // The launch part belongs to the coin's launch even when the group's vesting starts on another
  // day.
  events.add(launch.value_or(*start), at_tge);

  const double cliff = std::isnan(group.cliff_months) ? 0 : std::max(group.cliff_months, 0.0);
  const double whole = std::min(std::floor(cliff), max_count);
  // A fraction of a month is turned into days at 30.44 a month: a cliff of 1.5 months is one
  // calendar month plus round(15.22) = 15 days.
  const auto cliff_end = add_days(add_months(*start, whole).value_or(*start), std::round((cliff - whole) * 30.44));
  if (!cliff_end) {
    return;
  }
  const double remaining = tokens - at_tge;
  // The cliff percentage is of the whole group, not of what is left after launch. The cap keeps
  // the parts from exceeding the group: 60% at launch and 60% at the cliff release 60% and then
  // 40%.
  const double at_cliff = std::min(share_of(group.cliff_release_pct) * tokens, remaining);
  events.add(*cliff_end, at_cliff);

  const double rest = std::max(remaining - at_cliff, 0.0);
  if (group.vesting == "none") {
    events.add(*cliff_end, rest);
    return;
  }
  const auto step = vesting_step(group.vesting);
  // With an unknown vesting word the launch and cliff parts stay, but the rest has no dates and is
  // left out.
  if (!step) {
    return;
  }
  // Without a positive vesting time, NaN included, the rest is released in one piece at the cliff.
  if (!(group.vest_months > 0)) {
    events.add(*cliff_end, rest);
    return;
  }
  add_instalments(events, *cliff_end, rest, group.vest_months, *step);
}

}  // namespace

std::optional<sys_days> parse_day(std::string_view text) {
  const auto trimmed = types::trim_white_space(text);
  if (auto day = exact_day(trimmed)) {
    return day;
  }
  // Second try for a year and month: "2025-03" becomes "2025-03-01". A full but impossible date
  // does not pass this way, since its day part then gets too long.
  return exact_day(std::string(trimmed) + "-01");
}

std::vector<unlocks::Manual> derive_doc_unlocks(const DocCoin& coin, const Schedule& schedule, std::int64_t now_ms) {
  const auto from_ms = now_ms - window_back_ms;
  const auto to_ms = now_ms + window_ahead_ms;
  // The coin's own launch date overrides the one in the schedule, which is used only when the
  // first is missing or unreadable.
  auto launch = coin.tge ? parse_day(*coin.tge) : std::nullopt;
  if (!launch && schedule.tge_date) {
    launch = parse_day(*schedule.tge_date);
  }
  const double supply = schedule.total_supply && *schedule.total_supply > 0 ? *schedule.total_supply : coin.total;

  std::vector<RawEvent> raw;
  for (const auto& group : schedule.groups) {
    add_group(raw, group, launch, supply, from_ms, to_ms);
  }
  // Stable, so releases of the same day keep the schedule's group order. The merge below compares
  // only with the last entry and therefore needs this order.
  std::ranges::stable_sort(raw, {}, &RawEvent::ts);

  std::vector<unlocks::Manual> out;
  const auto id_coin = types::unicode_lower(coin.coin);
  for (const auto& event : raw) {
    if (out.empty() || out.back().ts != event.ts) {
      // The id depends on the coin and the day alone, so deriving again gives the same day the
      // same id: 2025-03-14 ends in 1741910400, its time in seconds.
      out.push_back({.id = fmt::format("docs-{}-{}", id_coin, event.ts / 1000),
                     .coin = coin.coin,
                     .name = coin.name,
                     .ts = event.ts,
                     .circ = coin.circ});
    }
    auto& allocs = out.back().allocs;
    // A group may release several parts on one day, for example launch and cliff when there is no
    // cliff time. They add up to one allocation.
    const auto same = std::ranges::find_if(
        allocs, [&](const unlocks::Alloc& alloc) { return alloc.to == event.name && alloc.cat == event.category; });
    if (same == allocs.end()) {
      allocs.push_back({event.name, std::string(event.category), event.tokens});
    } else {
      same->tokens = finite_or_zero(same->tokens + event.tokens);
    }
  }
  for (auto& entry : out) {
    double sum = 0;
    for (const auto& alloc : entry.allocs) {
      sum += alloc.tokens;
    }
    entry.tokens = finite_or_zero(sum);
  }
  return out;
}

// May return an empty string when the coin has no group address, no page and no whitepaper.
std::string source_url(const DocCoin& coin) {
  if (coin.schedule) {
    for (const auto& group : coin.schedule->groups) {
      if (group.url.size() > 3 && group.url.starts_with("http")) {
        return group.url;
      }
    }
  }
  if (!coin.pages.empty()) {
    return coin.pages.front().url;
  }
  return coin.pdf;
}

std::vector<unlocks::DocUnlock> collect_doc_unlocks(const std::map<std::string, DocCoin, std::less<>>& coins) {
  std::vector<unlocks::DocUnlock> out;
  for (const auto& [key, coin] : coins) {
    // Entries of coins that are not approved stay stored with the coin and are only left out here.
    if (coin.status != "ok") {
      continue;
    }
    const auto src = source_url(coin);
    for (const auto& entry : coin.unlocks) {
      out.push_back({entry, src, coin.price});
    }
  }
  return out;
}

}  // namespace kestrune::unlock_docs
