/*
 * Walks the most traded symbols, reads their open-interest change and, on even cycles, their
 * long/short ratio, and raises alerts from them. A cycle works on one copy of the rules and one
 * list of symbols picked at its start. For each symbol it fetches without the board lock, checks
 * under it and publishes after letting it go. Cooldowns and latches live in the board, so they
 * carry over from cycle to cycle.
 */
#include "feeds/oi_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "feeds/feed_hub.hpp"
#include "feeds/market_tasks.hpp"
#include "limits/fetch.hpp"
#include "log/log.hpp"
#include "net/runtime/clock.hpp"

namespace kestrune::feeds {
namespace {

bool budget_in_use(const limits::Limiter& limiter) {
  return limiter.futures_data_count() > sweep_futures_data_limit || limiter.binance_pressure().has_value();
}

boost::asio::awaitable<limits::JsonResult> sweep_get(FeedHub& hub, std::string url) {
  co_return co_await limits::fetch::get(*hub.limiter(), std::move(url), limits::Lane::scan,
                                             sweep_answer_max_bytes);
}

}  // namespace

std::vector<std::string> pick_sweep_symbols(const MarketBoard& board, std::size_t n, std::int64_t now_ms) {
  // The names are copied because the list is used long after the lock is released.
  std::vector<std::pair<std::string, double>> picked;
  for (const auto& [symbol, tick] : board.ticks) {
    // TradFi symbols are left out here whatever include_tradfi says.
    if (is_fresh(tick, now_ms) && !board.tradfi.contains(symbol) && symbol.size() >= 4 && symbol.ends_with("USDT")) {
      picked.emplace_back(symbol, tick.vol24_usd);
    }
  }
  std::stable_sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t index = 0; index < picked.size() && index < n; ++index) {
    out.push_back(std::move(picked[index].first));
  }
  return out;
}

std::vector<MarketAlert> check_oi_ls(MarketBoard& board, const std::string& symbol,
                                     const std::optional<adapters::OiChange>& oi, std::optional<double> ls,
                                     std::int64_t now_ms, const LiveRules& rules) {
  std::vector<MarketAlert> out;
  const auto found = board.ticks.find(symbol);
  if (found == board.ticks.end()) {
    return out;
  }
  const MarketTick tick = found->second;
  // The symbol was fresh when picked, but its requests took time, and the volume floor was not
  // part of the picking, so the tick is checked now.
  if (!is_fresh(tick, now_ms) || tick.vol24_usd < rules.min_vol24_usd ||
      board.skips_tradfi(symbol, rules.include_tradfi)) {
    return out;
  }
  const std::int64_t cooldown_ms = rules.cooldown_ms();
  // The direction is part of the cooldown key, so a rise does not hold back an alert for a fall
  // that follows it.
  const auto emit = [&](std::string_view check, int dir, std::string_view window, double value, double extra) {
    emit_market_alert(board, out, cooldown_ms, CooldownKey{symbol, check, dir},
                      MarketAlert{.ts = now_ms, .symbol = symbol, .kind = check, .window = window, .value = value,
                                  .price = tick.price, .extra = extra});
  };
  // A threshold of 0 or less turns the check off. With 5, a change of -6 passes and is emitted
  // with direction -1.
  if (oi && rules.oi_5m_pct > 0 && std::abs(oi->change_pct) >= rules.oi_5m_pct) {
    emit("oi", oi->change_pct > 0 ? 1 : -1, "5m", oi->change_pct, oi->value_usd);
  }
  if (ls) {
    const double ratio = *ls;
    const bool extreme = (rules.ls_high > 0 && ratio >= rules.ls_high) || (rules.ls_low > 0 && ratio <= rules.ls_low);
    // insert reports false for a symbol already present, so seen is true from the second ratio on.
    const bool seen = !board.ls_seen.insert(symbol).second;
    if (extreme) {
      // The latch is set even when no alert follows. A first ratio that is already extreme latches
      // silently, and an alert dropped by the cooldown is not retried until the latch is released.
      const bool latched = !board.ls_latched.insert(symbol).second;
      if (seen && !latched) {
        emit("ls", ratio >= 1 ? 1 : -1, "", ratio, 0);
      }
    } else if ((rules.ls_high <= 0 || ratio < 0.9 * rules.ls_high) && (rules.ls_low <= 0 || ratio > 1.1 * rules.ls_low)) {
      // Release needs a margin, so a ratio hovering at a threshold does not alert repeatedly. With
      // 3.5 and 0.4 the latch opens between 0.44 and 3.15; a ratio of 3.3 neither sets nor
      // releases it.
      board.ls_latched.erase(symbol);
    }
  }
  return out;
}

boost::asio::awaitable<void> sweep_cycle(FeedHub& hub, MarketFeed& feed, std::uint64_t cycle, SweepTiming timing) {
  const LiveRules rules = feed.rules();
  const bool oi_on = rules.oi_5m_pct > 0;
  const bool ls_on = (rules.ls_high > 0 || rules.ls_low > 0) && cycle % 2 == 0;
  if ((!oi_on && !ls_on) || rules.sweep_top == 0) {
    co_return;
  }
  // The cap is applied before the cast: a sweep_top of 1000 gives 250 symbols.
  const auto count = static_cast<std::size_t>(std::min(rules.sweep_top, max_sweep_symbols));
  const auto symbols =
      feed.with_board([&](const MarketBoard& board) { return pick_sweep_symbols(board, count, hub.clock().now_ms()); });
  for (const auto& symbol : symbols) {
    // Asked before each symbol, since other requests share the budget. The symbols left over are
    // not resumed; the next cycle picks a new list from the top.
    if (budget_in_use(*hub.limiter())) {
      log::info(market_target, "overview feed: OI sweep paused (rate budget in use)");
      co_return;
    }
    // A reading that is switched off or fails stays empty, and check_oi_ls skips its check.
    std::optional<adapters::OiChange> oi;
    if (oi_on) {
      auto url = adapters::binance_oi_change_url(symbol);
      if (const auto answer = co_await sweep_get(hub, std::move(url))) {
        oi = adapters::binance_oi_change(*answer);
      }
    }
    std::optional<double> ls;
    if (ls_on) {
      auto url = adapters::binance_ls_ratio_url(symbol);
      if (const auto answer = co_await sweep_get(hub, std::move(url))) {
        ls = adapters::binance_ls_ratio(*answer);
      }
    }
    // Taken after the requests, so that freshness and cooldowns are judged at the time of the
    // check.
    const auto now_ms = hub.clock().now_ms();
    const auto alerts =
        feed.with_board([&](MarketBoard& board) { return check_oi_ls(board, symbol, oi, ls, now_ms, rules); });
    if (!alerts.empty()) {
      publish_market_alerts(hub, alerts);
    }
    co_await net::sleep(timing.pace);
  }
}

boost::asio::awaitable<void> run_oi_sweep(FeedHub& hub, std::shared_ptr<MarketFeed> feed, SweepTiming timing) {
  co_await net::sleep(timing.first_wait);
  for (std::uint64_t cycle = 0;; ++cycle) {
    const auto start_ms = hub.clock().now_ms();
    co_await sweep_cycle(hub, *feed, cycle, timing);
    const auto spent = std::chrono::milliseconds(hub.clock().now_ms() - start_ms);
    // A cycle that took 100 s is followed by 200 s of rest. One of 290 s gets the minimum of 30 s
    // instead of 10, as does one longer than the period, where the difference is negative.
    co_await net::sleep(std::max(timing.cycle - spent, timing.min_rest));
  }
}

}  // namespace kestrune::feeds
