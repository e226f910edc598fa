// The move document's text: byte for byte the stored outputs of three worked windows, and for random windows
// valid JSON with the keys sorted at every level, every number in its one written form, and the values copied
// unrounded written as the very doubles that went in.
#include "analyzer/measure_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

namespace json = boost::json;
using types::day_ms;
using types::hour_ms;
using types::minute_ms;

// The builders place their candles and moves relative to this instant, and the stored outputs
// contain it, so moving it changes the text they are compared with.
constexpr std::int64_t window_start = 1'734'134'400'000;
constexpr std::int64_t window_clock = window_start + day_ms;
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// xorshift64: the same windows on every run and every machine.
struct Draws {
  // Must not be 0: shifts and xors of 0 give 0 again, and each draw would be the same. From any
  // other seed the state never reaches 0.
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so the
  // result is at least 0 and always below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  double between(double low, double high) { return low + (high - low) * unit(); }
  bool chance(double p) { return unit() < p; }
};

// A random walk: each candle opens at the previous close and moves by at most half a percent. High
// and low lie just outside open and close, and the taker part never exceeds the quote volume. Each
// minute takes three draws, so one more or less here shifts all values drawn afterwards.
std::vector<Kline> minute_candles(Draws& draws, std::int64_t from, std::int64_t to, double price) {
  std::vector<Kline> out;
  for (std::int64_t m = from; m < to; m += minute_ms) {
    const double open = price;
    price *= draws.between(0.995, 1.005);
    const double quote = draws.between(0, 5e4);
    out.push_back(Kline{.open_time = m, .open = open, .high = std::max(open, price) * 1.001,
                        .low = std::min(open, price) * 0.999, .close = price, .quote_volume = quote,
                        .taker_buy_quote = quote * draws.unit()});
  }
  return out;
}

std::vector<FuturesDataPoint> stat_points(Draws& draws, std::int64_t from, std::int64_t to, double low, double high) {
  std::vector<FuturesDataPoint> out;
  for (std::int64_t t = from; t < to; t += 5 * minute_ms) out.push_back({t, draws.between(low, high), {}});
  return out;
}

// A coin with every list filled around window_start, drawn from `seed`.
SymbolHistory full_history(std::uint64_t seed) {
  // The lists share one generator and are filled in this order. Swapping two of them, or adding a
  // draw, changes the whole coin and with it the stored outputs.
  Draws draws{seed};
  SymbolHistory h;
  // Three hours back and two hours on make 300 minutes, so index 180 of a minute list is the start
  // itself.
  const std::int64_t from = window_start - 3 * hour_ms;
  const std::int64_t to = window_start + 2 * hour_ms;
  h.perp_1m = minute_candles(draws, from, to, 100);
  h.spot_1m = minute_candles(draws, from, to, 100);
  h.spot_symbol = "ABCUSDT";
  // Thirty hourly candles close by the start, more than the 14 that the RSI needs besides the
  // current close.
  for (std::int64_t t = window_start - 30 * hour_ms; t < to; t += hour_ms)
    h.perp_1h.push_back(Kline{.open_time = t, .close = draws.between(90, 110)});
  h.oi = stat_points(draws, from, to, 1e6, 2e6);
  h.glsr = stat_points(draws, from, to, 0.5, 3);
  h.ttar = stat_points(draws, from, to, 0.5, 3);
  h.ttpr = stat_points(draws, from, to, 0.5, 3);
  h.taker = stat_points(draws, from, to, 0.5, 1.5);
  // The first point lies three hours before the start, so a market row of the lead-up finds a
  // funding value at or before its own time.
  for (std::int64_t t = from; t < to; t += hour_ms) h.funding.push_back({t, draws.between(-1e-3, 1e-3)});
  for (std::int64_t t = from; t < to; t += minute_ms) {
    const double mark = draws.between(99, 101);
    h.mark.push_back({t, mark});
    h.index.push_back({t, mark * draws.between(0.999, 1.001)});
  }
  return h;
}

// The inputs of one call to measure_window, kept as plain values so that a case can be built,
// changed and copied.
struct Window {
  SymbolHistory history;
  std::optional<Move> move;
  std::vector<Move> moves;
  UniverseEntry entry{"ABCUSDT", 0.01};
  RunContext run;
  std::vector<std::string> alerts;
  std::int64_t watcher_rows = 0;

  WindowMeasure measure() const {
    // Built anew in each call because the functions hold `this`; stored as a member, they would
    // still point to the old Window after a copy. They ignore the span asked for, so a wider
    // look-back returns the same alerts.
    const OnchainReads reads{
        .range = [this](const std::string&, std::int64_t, std::int64_t) { return alerts; },
        .count = [this](std::int64_t, std::int64_t) { return watcher_rows; }};
    return measure_window(history, move ? move->start : window_start, move, moves, entry, run, reads, window_clock);
  }
};

json::object fp_signal(std::int64_t t, const char* kind, const char* side, double price) {
  // The members are out of byte order on purpose: the writer has to sort them, inside signals too.
  return json::object{{"t", t}, {"side", side}, {"kind", kind}, {"price", price}, {"bars", json::array{1, 2.5}}};
}

// Every part filled: spot, alerts with nested members out of order, a market cap, an unlock.
Window control_with_everything() {
  Window w{.history = full_history(7)};
  w.history.earlier_moves = {{.start = window_start - day_ms, .end = window_start - day_ms + 3 * minute_ms,
                              .peak = window_start - day_ms + 4 * minute_ms}};
  w.history.mark[20].value = nan_value;
  w.run.params.footprint = false;
  w.run.period_end = window_start + 10 * hour_ms;
  w.run.has_unlocks = true;
  // The market caps are keyed by the coin, ABC, not by the traded symbol ABCUSDT. The entry for
  // XYZ is a bare number, not an object.
  w.run.mcaps = json::parse(R"({"ABC":{"usd":1.5e9,"rank":31,"name":"Abc"},"XYZ":1})");
  w.run.unlocks = json::parse(fmt::format(
      R"({{"items":[{{"symbol":"ABCUSDT","ts":{},"usd":2.5e7,"name":"Cliff","tokens":1000000,"extra":1}}]}})",
      window_start + 2 * day_ms));
  // Raw strings, so the backslashes reach the JSON parser as escapes. The texts bring unsorted
  // nested keys, a number too large for 64-bit integers, a quote, a control character and a letter
  // beyond ASCII, all of which the writer must put out again.
  w.alerts = {R"({"ts":5,"kind":"deposit","z":[1,2.5,{"b":true,"a":null}],"severity":"high","amount":1e21})",
              fmt::format(R"({{"kind":"mint","ts":{},"note":"a\"b\\c\u0001é"}})", window_start + minute_ms)};
  w.watcher_rows = 2;
  return w;
}

// An up move with a footprint window: a not-a-number high, unrounded prices, signals with members out of order.
Window up_move_with_footprint() {
  Window w{.history = full_history(11)};
  const Move move{.start = window_start, .end = window_start + 7 * minute_ms, .peak = window_start + 9 * minute_ms,
                  .from = 100.125, .to = 106.123456789, .pct = 6.12345, .dir = 0};
  w.move = move;
  w.moves = {move};
  // Minute 200 is 20 minutes after the start, inside the window, which goes on to 38 minutes. JSON
  // has no not-a-number, so the writer must put something else there.
  w.history.perp_1m[200].high = nan_value;
  // The trade count is the largest unsigned 64-bit value and would come out negative if it passed
  // through a signed integer.
  w.history.footprint = {FootprintWindow{
      .note = "replayed \"fine\"\n", .signals = {fp_signal(window_start - 10 * minute_ms, "absorption", "bull", 99.5),
                                                 fp_signal(window_start + 2 * minute_ms, "exhaustion", "bear", 1e-7)},
      .status = "truncated", .from = window_start - hour_ms, .to = move.end + 6 * minute_ms,
      .covered_to = move.end + 6 * minute_ms - 30'000, .trades = 18'446'744'073'709'551'615ULL, .group = 3}};
  w.entry.tick_size = 0.001;
  w.run.params.footprint = true;
  w.run.period_end = window_start + 10 * hour_ms;
  w.watcher_rows = 0;
  return w;
}

// A down move with hardly any data: no spot, an infinite start price, trades too old for Binance.
Window bare_down_move() {
  Window w;
  // The only candle is two days older than the move, so the window itself has no price data.
  w.history.perp_1m = {Kline{.open_time = window_start - 3 * day_ms, .open = 5, .high = 6, .low = 4, .close = 5}};
  // Starts 49 hours before the clock, past the 48 hours at which a footprint counts as too old.
  const Move move{.start = window_clock - 49 * hour_ms, .end = window_clock - 49 * hour_ms + 90'000,
                  .peak = window_clock - 49 * hour_ms + 90'000, .from = inf_value, .to = 3.0, .pct = -40, .dir = 1};
  w.move = move;
  w.run.params.footprint = true;
  w.run.period_end = move.end + 20'000;
  w.run.mcaps = nullptr;
  return w;
}

std::string stored_text(std::string_view name) {
  std::ifstream file(fmt::format("{}/analyzer/{}.json", KESTRUNE_TEST_DATA, name));
  std::stringstream text;
  text << file.rdbuf();
  // Stored files may end in a line feed, which the document does not have. A file that cannot be
  // opened gives an empty text, which StoredOutputs refuses.
  std::string out = text.str();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(MeasureWindowText, StoredOutputs) {
  const std::pair<std::string_view, Window> cases[] = {
      {"window_control_everything", control_with_everything()},
      {"window_up_footprint", up_move_with_footprint()},
      {"window_down_bare", bare_down_move()},
  };
  for (const auto& [name, window] : cases) {
    SCOPED_TRACE(name);
    const std::string want = stored_text(name);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(window.measure().document, want);
  }
}

// Every object's keys in ascending byte order, all the way down.
bool keys_sorted(const json::value& value) {
  if (const auto* array = value.if_array()) return std::ranges::all_of(*array, keys_sorted);
  const auto* object = value.if_object();
  if (object == nullptr) return true;
  std::string_view last;
  bool first = true;
  for (const auto& member : *object) {
    // Strictly ascending, so equal neighbours fail too. `first` is needed because `last` begins
    // empty, and an empty first key is not greater than that.
    if (!first && !(last < member.key())) return false;
    if (!keys_sorted(member.value())) return false;
    last = member.key();
    first = false;
  }
  return true;
}

// The number tokens of a JSON text, strings skipped.
std::vector<std::string_view> number_tokens(std::string_view text) {
  // Only for text that is known to be valid JSON: the string loop looks for the closing quote and
  // does not check for the end of the text. It steps over the character after a backslash, so an
  // escaped quote does not end the string.
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '"') {
      for (++at; text[at] != '"'; ++at)
        if (text[at] == '\\') ++at;
      ++at;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const auto end = text.find_first_not_of("0123456789+-.eE", at);
      out.push_back(text.substr(at, end - at));
      at = end;
    } else {
      ++at;
    }
  }
  return out;
}

std::string f64_text(double value) {
  std::string out;
  types::append_f64(out, value);
  return out;
}

// Boost.JSON 1.81 reads doubles only approximately, so numbers are checked on the text itself: each is the one
// form its double is written in, and the values copied unrounded appear with the text of the very double.
TEST(MeasureWindowText, RandomWindowsWriteEveryNumberInItsOneForm) {
  Draws draws{0x9E3779B97F4A7C15ULL};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Window w{.history = full_history(draws.next())};
    for (auto& point : w.history.funding)
      point.value = std::ldexp(draws.between(-1, 1), static_cast<int>(draws.next() % 200) - 100);
    if (draws.chance(0.3)) w.history.spot_1m.reset();
    if (draws.chance(0.2)) w.history.perp_1m[draws.next() % w.history.perp_1m.size()].close = inf_value;
    w.entry.tick_size = std::ldexp(draws.unit(), -static_cast<int>(draws.next() % 30));
    // Anywhere in the three hours after the start, so it may also fall before the end of the move
    // drawn below.
    w.run.period_end = window_start + static_cast<std::int64_t>(draws.next() % (3 * hour_ms));
    w.run.params.footprint = draws.chance(0.5);
    if (draws.chance(0.7)) {
      const std::int64_t end = window_start + static_cast<std::int64_t>(draws.next() % (20 * minute_ms));
      w.move = Move{.start = window_start, .end = end, .peak = end, .from = draws.between(1e-9, 1e9),
                    .to = std::ldexp(draws.unit(), 80), .pct = draws.between(-50, 50),
                    .dir = static_cast<int>(draws.next() % 2)};
      w.history.footprint = {FootprintWindow{.signals = {fp_signal(window_start - minute_ms, "absorption", "bear",
                                                                   draws.between(-1e30, 1e30))},
                                             .status = draws.chance(0.5) ? "ok" : "no_trades",
                                             .from = window_start - hour_ms, .to = end + 6 * minute_ms,
                                             .covered_to = end, .trades = draws.next(), .group = 1}};
    }
    const auto got = w.measure();
    // Throws on invalid JSON and so ends the test before number_tokens walks the text.
    const auto parsed = json::parse(got.document);
    EXPECT_TRUE(keys_sorted(parsed));
    for (const auto token : number_tokens(got.document)) {
      // No point or exponent means an integer. Reading and writing it again must give the same
      // text, which catches leading zeros, a "-0" and values beyond 64 bits. Positive ones are
      // read as unsigned because the trade count uses the full range.
      if (token.find_first_of(".eE") == std::string_view::npos) {
        const std::string digits(token);
        const auto written = token.front() == '-' ? fmt::format("{}", std::strtoll(digits.c_str(), nullptr, 10))
                                                  : fmt::format("{}", std::strtoull(digits.c_str(), nullptr, 10));
        EXPECT_EQ(written, token);
      } else {
        EXPECT_EQ(f64_text(std::strtod(std::string(token).c_str(), nullptr)), token);
      }
    }
    // Looks for the key with exactly this number anywhere in the text, so it relies on the
    // document having no space after the colon.
    const auto has = [&](std::string_view key, double value) {
      return got.document.find(fmt::format("\"{}\":{}", key, f64_text(value))) != std::string::npos;
    };
    const auto& doc = parsed.as_object();
    for (const auto& row : doc.at("market").as_array()) {
      const auto t = row.at("t").as_int64();
      // The expected funding is the last point at or before the row's time. The search needs the
      // points in time order, as full_history makes them.
      const auto after =
          std::ranges::partition_point(w.history.funding, [&](const PricePoint& p) { return p.ts <= t; });
      ASSERT_NE(after, w.history.funding.begin());
      EXPECT_TRUE(has("funding", std::prev(after)->value));
    }
    // Only rounds with a move are given a footprint, so the tick is looked for only there.
    if (w.run.params.footprint && w.move) EXPECT_TRUE(has("tick", w.entry.tick_size));
    if (w.move) {
      EXPECT_TRUE(has("from", w.move->from));
      EXPECT_TRUE(has("to", w.move->to));
      // For a move the document repeats the returned flags, and the two must agree; a control's
      // document has no such member.
      json::object features;
      for (const auto& [key, present] : got.features) features[key] = present;
      EXPECT_EQ(doc.at("features"), features);
    } else {
      EXPECT_FALSE(doc.contains("features"));
    }
  }
}

}  // namespace
}  // namespace kestrune::analyzer
