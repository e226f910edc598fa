/*
 * Builds one coin's unlock page from its events, the futures price snapshot and daily candles. The
 * events are walked forward for the upcoming rows and backward for the past ones, so they must be
 * in ascending time order for the rows to be the nearest ones. Candles are requested only when a
 * futures price matches the coin; without a match the rows still appear, but with no past value
 * and no paths. Past windows pass through the cache in Unlocks, while the path into the next
 * unlock is fetched on each call.
 */
#include "unlocks/coin_view.hpp"

#include <cmath>

#include "types/checked_math.hpp"
#include "types/contract_prefix.hpp"
#include "types/json_write.hpp"
#include "unlocks/daily_klines.hpp"
#include "unlocks/unlock_row.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::string_view manual_slug_prefix = "manual-";
constexpr std::string_view perpetual_quote = "USDT";

// The quote is cut first so that the prefix strip sees the coin part alone.
double contract_multiplier(std::string_view symbol) {
  if (symbol.ends_with(perpetual_quote)) {
    symbol.remove_suffix(perpetual_quote.size());
  }
  return types::strip_multiplier_prefix(symbol).multiplier;
}

// A "manual-" slug gets no DefiLlama link; the source of its first document event serves instead,
// or empty text when it has none.
std::string coin_url(std::string_view slug, std::span<const Event> events) {
  if (!slug.starts_with(manual_slug_prefix)) {
    return defillama_unlock_url(slug);
  }
  for (const auto& event : events) {
    if (event.docs) {
      return event.src;
    }
  }
  return {};
}

// A past window: from the cache when it has ended and was kept, else fetched and kept once it has ended.
boost::asio::awaitable<std::vector<adapters::DayCandle>> past_window(limits::Limiter& limiter, Unlocks& unlocks,
                                                                    const std::string& symbol, std::int64_t start_ms,
                                                                    std::int64_t now_ms) {
  if (auto cached = unlocks.kline_window(symbol, start_ms)) {
    co_return std::move(*cached);
  }
  auto rows = co_await fetch_daily_klines(limiter, symbol, start_ms, window_days);
  // A window still running would be kept with candles missing or unfinished, so it is not stored.
  // Neither is an empty answer, which may be a failed request; the next call asks again.
  if (!rows.empty() && types::sat_add(start_ms, window_days * day_ms) <= now_ms) {
    unlocks.store_kline_window(symbol, start_ms, rows);
  }
  co_return rows;
}

// Matches the exact open time, since a missing day shifts positions in the list. The pointer is
// valid only as long as the rows are.
const adapters::DayCandle* candle_at(std::span<const adapters::DayCandle> rows, std::int64_t open_ms) {
  for (const auto& row : rows) {
    if (row.open_ms == open_ms) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

boost::json::array price_path_points(std::span<const adapters::DayCandle> rows, std::int64_t day_start_ms) {
  boost::json::array points;
  // Written as a negated comparison so that a NaN open is refused too; the open is the divisor
  // below.
  if (rows.empty() || !(rows.front().open > 0)) {
    return points;
  }
  const double base = rows.front().open;
  points.reserve(rows.size() + 1);
  points.push_back(boost::json::array{types::sat_sub(rows.front().open_ms, day_start_ms) / day_ms, 0.0});
  for (const auto& row : rows) {
    // Rounds to two decimals of a percent: a base of 3 and a close of 3.1 give 333.33, rounded to
    // 333, hence 3.33.
    const double pct = std::round((row.close / base - 1) * 10000) / 100;
    // The added 1 places a close at the end of its day. A full window of 29 candles starts with
    // the open at -14 and runs through closes from -13 to 15.
    points.push_back(boost::json::array{types::sat_sub(row.open_ms, day_start_ms) / day_ms + 1, types::f64_value(pct)});
  }
  return points;
}

// prices and slug are taken by value so that the coroutine owns them across its awaits.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> coin_unlock_view(
    limits::Limiter& limiter, Unlocks& unlocks, PriceMap prices, std::int64_t now_ms, std::string slug) {
  const auto events = unlocks.events_of_slug(slug);
  if (events.empty()) {
    co_return std::unexpected(std::string(no_unlocks_error));
  }
  const PriceIndex index(prices);
  const Event& first = events.front();
  const auto match = find_futures_price(first.coin, first.price, index);

  boost::json::array upcoming;
  for (const auto& event : events) {
    if (event.ts > now_ms && upcoming.size() < coin_view_rows) {
      upcoming.push_back(unlock_event_row(event, index, std::nullopt));
    }
  }
  boost::json::array past;
  boost::json::array paths;
  for (auto event = events.rbegin(); event != events.rend() && past.size() < coin_view_rows; ++event) {
    if (event->ts > now_ms) {
      continue;
    }
    auto row = unlock_event_row(*event, index, std::nullopt);
    if (match) {
      const auto day = day_start(event->ts);
      const auto rows = co_await past_window(limiter, unlocks, match->symbol, types::sat_sub(day, path_reach_ms), now_ms);
      if (const auto* candle = candle_at(rows, day)) {
        // Candle prices are per contract unit: with a multiplier of 1000, an open of 0.012 means
        // 0.000012 per token. If the unlock day has no candle, "value_then" is not set here.
        row["value_then"] = types::f64_value(event->tokens * (candle->open / contract_multiplier(match->symbol)));
      }
      // past.size() is still the number of rows before this one, so only the four latest unlocks
      // can give a path. One without candles is not replaced by an older unlock.
      if (past.size() < coin_view_paths && !rows.empty()) {
        paths.push_back(boost::json::object{
            {"ts", event->ts}, {"pct_circ", row.at("pct_circ")}, {"pts", price_path_points(rows, day)}});
      }
    }
    past.push_back(std::move(row));
  }

  boost::json::value now_path = nullptr;
  const auto next = std::find_if(events.begin(), events.end(), [&](const Event& event) { return event.ts > now_ms; });
  if (match && next != events.end()) {
    const auto day = day_start(next->ts);
    // Fifteen days cover the 14 before the unlock day and that day itself. An unlock further away
    // than the reach would have a window that has not begun, so none is requested.
    if (types::sat_sub(day, now_ms) <= path_reach_ms) {
      const auto rows = co_await fetch_daily_klines(limiter, match->symbol, types::sat_sub(day, path_reach_ms), run_up_days);
      if (!rows.empty()) {
        now_path = boost::json::object{{"ts", next->ts}, {"pts", price_path_points(rows, day)}};
      }
    }
  }

  co_return boost::json::object{
      {"slug", slug},
      {"coin", first.coin},
      {"name", first.name},
      {"symbol", match ? match->symbol : std::string{}},
      {"price", types::f64_value(match ? match->price : first.price)},
      {"circ", types::f64_value(first.circ)},
      {"url", coin_url(slug, events)},
      {"upcoming", std::move(upcoming)},
      {"past", std::move(past)},
      {"paths", std::move(paths)},
      {"now_path", std::move(now_path)},
      {"updated", unlocks.updated()},
  };
}

}  // namespace kestrune::unlocks
