/*
 * Walks a coin's stretches in order and turns each into one window. For a stretch, a loop asks for
 * trade pages, adds the trades inside the stretch to bars, and decides from each page's size and
 * last trade whether to move to the next hour, go on by trade id or stop. Paging starts by time
 * and, once switched to ids, stays there until the stretch ends. The flag complete then tells a
 * stretch read to its end from one cut short. Page counts are kept twice: per stretch, and in ctx,
 * where they carry over to later stretches and can leave them skipped.
 */
#include "analyzer/stretch_replay.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "adapters/binance/binance_urls.hpp"
#include "aggregate/signal_detector.hpp"
#include "analyzer/analyzer_fetch.hpp"
#include "analyzer/answer_rows.hpp"
#include "analyzer/series_slices.hpp"
#include "types/checked_math.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

// A page with at least this many rows counts as full, so its slice may hold more trades; a shorter
// page is taken as the whole of what was asked for.
constexpr std::size_t agg_trade_page = 1000;
constexpr std::int64_t agg_trade_slice_ms = types::hour_ms;

// A budget of 0 means no limit. The count lives in ctx, so pages read for earlier stretches count
// here too.
bool budget_used(const FetchContext& ctx) {
  return ctx.trade_budget > 0 && ctx.trade_pages.load() >= ctx.trade_budget;
}

// A window without trades: covered_to equals from, so nothing counts as covered, and the trade
// count, row size and signals keep their empty defaults.
FootprintWindow empty_window(const ReplayStretch& stretch, std::string status, std::string note) {
  return FootprintWindow{.note = std::move(note),
                         .status = std::move(status),
                         .from = stretch.from,
                         .to = stretch.to,
                         .covered_to = stretch.from};
}

}  // namespace

// ctx is held by reference across the awaits and must outlive them, while stretch and source are
// copied into the coroutine.
boost::asio::awaitable<std::expected<FootprintWindow, std::string>> replay_stretch(FetchContext& ctx,
                                                                                   ReplayStretch stretch,
                                                                                   ReplaySource source) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  // The product is capped instead of wrapping round: 3 windows at 10 pages allow 30, and a product
  // too large for 64 bits becomes the maximum. The test for 0 comes first because it guards the
  // division; an allowance of 0 gives a limit of 0, so no page is read and the window ends as
  // "error" with an empty note.
  const std::uint64_t page_limit = source.max_trade_pages != 0 && stretch.count > most / source.max_trade_pages
                                       ? most
                                       : stretch.count * source.max_trade_pages;
  // The row size comes from the candles of this stretch alone, so two stretches of one coin may
  // differ in it. The bars and the signal detection below must use the same value.
  const std::int64_t group = row_size_for(klines_in_range(source.minute_klines, stretch.from, stretch.to), source.tick);
  ReplayBars bars(source.tick, group);
  std::uint64_t kept = 0;
  std::int64_t last_kept = stretch.from;
  bool by_id = false;
  std::int64_t next_id = 0;
  std::int64_t cursor = stretch.from;
  std::uint64_t pages = 0;
  // Set only where the pages show that the stretch was read to its end. Every other way out of the
  // loop leaves it false, which later gives "truncated", or "error" if no trade was kept.
  bool complete = false;
  // Continues after the page's last trade; an id that does not read (or does not move on) would restart the
  // whole history or ask for the same page again, so it ends the stretch instead.
  auto continue_by_id = [&](const AggTradeRow& last) {
    // The largest id is refused because adding 1 to it would overflow. The comparison with next_id
    // counts only once paging by id has begun: after asking from 501, a page ending at 500 stops
    // the stretch, one ending at 501 goes on from 502.
    if (!last.has_id || last.id == std::numeric_limits<std::int64_t>::max() || (by_id && last.id < next_id))
      return false;
    by_id = true;
    next_id = last.id + 1;
    return true;
  };
  // Both limits are checked before each request, so a stretch that uses its last allowed page
  // still has that page's trades counted.
  while (pages < page_limit && !budget_used(ctx)) {
    // The end time is inclusive at Binance, hence the minus 1: neighbouring slices share no
    // millisecond. A stretch from 0 to 5,400,000 asks for 0 to 3,599,999 and then 3,600,000 to
    // 5,399,999, the second slice being cut at the stretch's end.
    const std::string paging =
        by_id ? fmt::format("fromId={}", next_id)
              : fmt::format("startTime={}&endTime={}", cursor,
                            std::min(types::sat_add(cursor, agg_trade_slice_ms), stretch.to) - 1);
    // Made anew in each round, so rows of an earlier page can never be taken for this one's.
    std::optional<std::vector<AggTradeRow>> page;
    auto answer = co_await analyzer_read(adapters::binance_agg_trades_url(false, source.symbol, paging), ctx,
                                         keep_rows(read_agg_trade_answer, page));
    // A cancel is passed up as the error. Other failures give a window holding only the error
    // text, and trades kept from earlier pages of this stretch are dropped with the bars.
    if (!answer) {
      if (answer.error() == cancelled_text) co_return std::unexpected(std::move(answer.error()));
      co_return empty_window(stretch, "error", std::move(answer.error()));
    }
    // Only an answered page is counted here, whether or not it held rows, so empty hours use up
    // the allowance too.
    ++pages;
    ctx.trade_pages.fetch_add(1);
    // By id, no rows means that no trade follows, so the stretch is complete. By time, it only
    // means that this hour was quiet, so the next slice is tried until the cursor reaches the end.
    if (!page || page->empty()) {
      if (by_id) {
        complete = true;
        break;
      }
      cursor = types::sat_add(cursor, agg_trade_slice_ms);
      if (cursor >= stretch.to) {
        complete = true;
        break;
      }
      continue;
    }
    AggTradeRow last;
    bool reached_end = false;
    // Relies on rows in ascending time: the first trade at or after the end stops the reading, and
    // nothing behind it is looked at. last is set before the checks, so after a full pass it holds
    // the page's final row even if that row was not kept; continue_by_id needs exactly that row.
    for (const auto& row : *page) {
      last = row;
      if (last.trade.time >= stretch.to) {
        reached_end = true;
        break;
      }
      // A time that does not read (0) or lies before the stretch is no trade of it.
      if (last.trade.time < stretch.from) continue;
      bars.add(last.trade);
      ++kept;
      last_kept = last.trade.time;
    }
    if (reached_end) {
      complete = true;
      break;
    }
    // A full page may have cut its slice short, and asking by time again could repeat or miss
    // trades that share a millisecond. Going on from the last id avoids both; cursor is not used
    // after that.
    if (page->size() >= agg_trade_page) {
      if (!continue_by_id(last)) break;
      continue;
    }
    // A short page by id holds the newest trades there are, so nothing is left to fetch even
    // though no trade past the end was seen.
    if (by_id) {
      complete = true;
      break;
    }
    // For a two-hour stretch the cursor equals the end after the second short page. The loop then
    // runs on only by id, and without a usable id it ends with complete still false.
    cursor = types::sat_add(cursor, agg_trade_slice_ms);
    // The slice ending the stretch was short: one more page by id shows a trade at or after the end.
    if (cursor >= stretch.to && !continue_by_id(last)) break;
  }
  // Without a kept trade there is nothing to detect. "no_trades" needs proof that the stretch was
  // read to its end; being stopped earlier is an "error".
  if (kept == 0) co_return empty_window(stretch, complete ? "no_trades" : "error", "");
  // A complete stretch is covered to its end even if its last trade came earlier. A truncated one
  // is covered only to the time of the last kept trade.
  FootprintWindow window{.status = complete ? "ok" : "truncated",
                         .from = stretch.from,
                         .to = stretch.to,
                         .covered_to = complete ? stretch.to : last_kept,
                         .trades = kept,
                         .group = group};
  const auto replayed = bars.bars_in_time_order();
  // source.signals is dereferenced here, so it must not be null once a trade was kept. The bars
  // are handed over in time order, with one minute as their length.
  for (const auto& signal :
       aggregate::detect_signals(replayed, {}, *source.signals, source.tick, group, types::minute_ms))
    window.signals.push_back(signal_object(signal));
  co_return window;
}

boost::asio::awaitable<std::expected<std::vector<FootprintWindow>, std::string>> replay_footprint(
    FetchContext& ctx, std::vector<WindowItem> items, std::int64_t horizon_ms, ReplaySource source) {
  std::vector<TradeWindow> windows;
  // An item may yield no trade window; those are left out before the rest are joined into
  // stretches.
  for (const auto& window : trade_windows(items, horizon_ms))
    if (window) windows.push_back(*window);
  std::vector<FootprintWindow> out;
  for (const auto& stretch : replay_stretches(std::move(windows))) {
    // Once the budget is gone, the remaining stretches still each get a window, so the result
    // keeps one window per stretch in the same order.
    if (budget_used(ctx)) {
      out.push_back(empty_window(stretch, "skipped", std::string(trade_budget_used_text)));
      continue;
    }
    // Stretches run one after the other, so each sees the pages its predecessors used. An error
    // here is a cancel, and the windows finished so far are dropped with it.
    auto window = co_await replay_stretch(ctx, stretch, source);
    if (!window) co_return std::unexpected(std::move(window.error()));
    out.push_back(std::move(*window));
  }
  co_return out;
}

}  // namespace kestrune::analyzer
