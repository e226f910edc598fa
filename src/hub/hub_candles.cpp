#include "hub/hub.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "aggregate/bars.hpp"
#include "hub/candle_interval.hpp"
#include "hub/grouped_on_unwind.hpp"
#include "hub/symbol_name.hpp"
#include "limits/lane.hpp"
#include "log/log.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/select.hpp"
#include "net/runtime/task.hpp"
#include "types/checked_math.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// A venue answers at most this many candles per kline request.
constexpr std::int64_t perp_page_candles = 1500;
constexpr std::int64_t spot_page_candles = 1000;
// A page whose first candle opens more than this many bars after its start holds the venue's first candle.
constexpr std::int64_t listing_slack_bars = 2;
// The chart window holds at most this many base candles.
constexpr std::int64_t window_base_candles = 1500;
// The budget check asks for the weight of a kline page; a longer wait answers from the store first. The
// venue's fill and live tail each get the same time to answer.
constexpr double budget_check_weight = 20.0;
constexpr std::int64_t budget_wait_limit_ms = 1500;
constexpr std::chrono::milliseconds answer_limit{budget_wait_limit_ms};
// On every live request the open base candle and the two before it come from the venue, not the store.
constexpr std::int64_t live_tail_bars = 2;

bool by_open_time(const types::LiveCandle& a, const types::LiveCandle& b) { return a.t < b.t; }

// The fetched candles from `from` on replace the stored ones of the same open time.
void merge_live_tail(std::vector<types::LiveCandle>& stored, std::vector<types::LiveCandle> fetched,
                     std::int64_t from) {
  std::erase_if(fetched, [from](const types::LiveCandle& candle) { return candle.t < from; });
  std::erase_if(stored, [&](const types::LiveCandle& candle) {
    return std::ranges::any_of(fetched, [&](const types::LiveCandle& tail) { return tail.t == candle.t; });
  });
  stored.insert(stored.end(), fetched.begin(), fetched.end());
  std::ranges::stable_sort(stored, by_open_time);
}

void add_spot_volumes(std::vector<types::LiveCandle>& candles, const std::vector<types::LiveCandle>& spot) {
  std::unordered_map<std::int64_t, const types::LiveCandle*> by_time;
  for (const auto& candle : spot) {
    by_time.emplace(candle.t, &candle);
  }
  for (auto& candle : candles) {
    if (const auto found = by_time.find(candle.t); found != by_time.end()) {
      candle.sv = found->second->v;
      candle.stb = found->second->tb;
    }
  }
}

// The interval a partial answer reads: the base interval when the store holds any of the window in it, else one
// minute, which every timeframe folds from as well, so a timeframe never charted still shows what the store has;
// none when neither holds a candle of the window.
std::optional<std::string> stored_interval(store::Store& store, const std::string& key, const std::string& base,
                                           std::int64_t start, std::int64_t stored_to) {
  for (const std::string& interval : {base, std::string("1m")}) {
    if (!store.load_candles(key, interval, start, stored_to).empty()) {
      return interval;
    }
  }
  return std::nullopt;
}

using FillOutcome = std::expected<void, std::string>;
using TailOutcome = adapters::VenueResult<std::vector<types::LiveCandle>>;

asio::awaitable<FillOutcome> refill_candles(std::shared_ptr<Hub> hub, std::string symbol, BaseInterval interval,
                                            std::int64_t start, std::int64_t stored_to, types::VenueId venue) {
  const std::string name(interval.name);
  auto filled = co_await hub->fill_candles(venue, false, symbol, name, interval.ms(), start, stored_to);
  if (filled && types::venue_info(venue).spot_volume_source) {
    (void)co_await hub->fill_candles(venue, true, symbol, name, interval.ms(), start, stored_to);
  }
  co_return filled;
}

void announce_filled(const Hub& hub, const std::string& symbol, std::int64_t tf_min) {
  hub.emit("candles-filled", boost::json::object{{"symbol", symbol}, {"tfMin", tf_min}});
}

// Announces the refill's end whether its fills succeeded or not: the chart asks again either way.
asio::awaitable<void> candles_refill_task(std::shared_ptr<Hub> hub, std::string symbol, BaseInterval interval,
                                          std::int64_t start, std::int64_t stored_to, std::int64_t tf_min,
                                          types::VenueId venue) {
  (void)co_await limits::Lane::scope(limits::Lane::foreground,
                                          refill_candles(hub, symbol, interval, start, stored_to, venue));
  announce_filled(*hub, symbol, tf_min);
}

// A call's own fill, as a task of the hub so that it outlives the call: the call waits for its outcome only
// so long, and a fill that ends after the call has left is a background refill and is announced as one.
asio::awaitable<void> call_fill_task(std::shared_ptr<Hub> hub, std::string symbol, BaseInterval interval,
                                     std::int64_t start, std::int64_t stored_to, std::int64_t tf_min,
                                     types::VenueId venue, limits::Lane lane,
                                     net::UnboundedSender<FillOutcome> outcome) {
  auto filled =
      co_await limits::Lane::scope(lane, refill_candles(hub, symbol, interval, start, stored_to, venue));
  if (!outcome.send(std::move(filled))) {
    announce_filled(*hub, symbol, tf_min);
  }
}

// The live tail as a task of the hub: a late answer goes nowhere.
asio::awaitable<void> tail_task(std::shared_ptr<adapters::Venue> adapter, std::string symbol, std::string interval,
                                std::int64_t from, std::int64_t to, limits::Lane lane,
                                net::UnboundedSender<TailOutcome> outcome) {
  outcome.send(co_await limits::Lane::scope(lane, adapter->klines(symbol, interval, from, to)));
}

// What the channel delivers before the deadline; none when the deadline came first or the sender went away.
template <typename T>
asio::awaitable<std::optional<T>> receive_until(net::Receiver<T>& from, net::SteadyTime deadline) {
  const auto executor = co_await asio::this_coro::executor;
  auto event = co_await net::select(net::on_recv(from), net::on_deadline(deadline, executor));
  if (event.index() == 0) {
    co_return std::move(std::get<0>(event));
  }
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> Hub::fill_candles(types::VenueId venue, bool spot,
                                                                    std::string symbol, std::string interval,
                                                                    std::int64_t bar_ms, std::int64_t from,
                                                                    std::int64_t to) {
  if (bar_ms <= 0) {
    co_return std::unexpected(fmt::format("invalid candle length {} ms (expected above 0)", bar_ms));
  }
  const auto key = candle_key(venue, spot, symbol);
  if (store_->has_candle_range(key, interval, from, to)) {
    co_return std::expected<void, std::string>{};
  }
  const auto page_span = types::sat_mul(bar_ms, spot ? spot_page_candles : perp_page_candles);
  const auto adapter = adapters::adapter_for(adapters_, venue);
  for (std::int64_t window_end = to; window_end > from;) {
    const auto window_start = std::max(from, types::sat_sub(window_end, page_span));
    if (store_->has_candle_range(key, interval, window_start, window_end)) {
      window_end = window_start;
      continue;
    }
    candle_pages_.fetch_add(1, std::memory_order_relaxed);
    // Two statements: g++ 12 mishandles a co_await inside a conditional expression.
    adapters::VenueResult<std::vector<types::LiveCandle>> page;
    if (spot) {
      page = co_await adapter->spot_klines(symbol, interval, window_start, window_end - 1);
    } else {
      page = co_await adapter->klines(symbol, interval, window_start, window_end - 1);
    }
    if (!page) {
      co_return std::unexpected(std::move(page.error()));
    }
    store_->save_candles(key, interval, *page);
    if (page->empty()) {
      // The venue has nothing this far back: its history starts at the latest at the window's end.
      if (!store_->listing_start(key, interval)) {
        store_->set_listing_start(key, interval, window_end);
      }
      store_->add_candle_range(key, interval, window_start, window_end);
      break;
    }
    const auto first = page->front().t;
    store_->add_candle_range(key, interval, window_start, window_end);
    if (first > types::sat_add(window_start, types::sat_mul(listing_slack_bars, bar_ms))) {
      store_->set_listing_start(key, interval, first);
      break;
    }
    window_end = window_start;
  }
  co_return std::expected<void, std::string>{};
}

asio::awaitable<void> Hub::keep_unanswered(net::JoinHandle<void> task, bool answered) {
  if (answered) {
    (void)co_await task.join();  // it ends on its answer
  } else {
    tasks_.adopt(std::move(task));
  }
}

asio::awaitable<std::expected<boost::json::value, std::string>> Hub::candles(std::string symbol,
                                                                             std::int64_t tf_min,
                                                                             std::optional<std::int64_t> before) {
  if (!is_hub_symbol(symbol)) {
    co_return std::unexpected(std::string(invalid_symbol_text));
  }
  if (auto checked = check_chart_timeframe(tf_min); !checked) {
    co_return std::unexpected(checked.error());
  }
  const auto base = base_interval_for(tf_min);
  const std::string interval(base.name);
  const std::int64_t tf = tf_min * aggregate::minute_ms;
  const std::int64_t base_ms = base.ms();
  const auto venue = symbols_.primary_venue_of(symbol);
  const auto key = candle_key(venue, false, symbol);
  const auto now = clock_.now_ms();
  const auto bucket_now = aggregate::bucket_start(now, base_ms);
  const auto end = before ? *before : aggregate::bucket_start(now, tf) + tf;
  const auto bars = std::max<std::int64_t>(1, window_base_candles / (tf / base_ms));
  const auto start = types::sat_sub(end, tf * bars);
  const auto stored_to = std::min(end, bucket_now);

  bool partial = false;
  // what a partial answer folds into bars: the base interval's candles, or the store's one-minute ones
  std::string shown_interval = interval;
  if (!before && start < stored_to && !store_->has_candle_range(key, interval, start, stored_to)) {
    const auto wait = limiter_->bucket(venue)->wait_ms(budget_check_weight);
    const auto stored = wait > budget_wait_limit_ms ? stored_interval(*store_, key, interval, start, stored_to)
                                                    : std::nullopt;
    if (stored) {
      partial = true;
      shown_interval = *stored;
      log::info(hub_target, "candles {} {}m: the venue budget is out for {} ms, showing the stored candles first",
                     symbol, tf_min, wait);
      spawn(candles_refill_task(shared_from_this(), symbol, base, start, stored_to, tf_min, venue));
    }
  }
  // A fill or tail that has not answered by then is the same for the trader as an exhausted budget.
  const auto executor = co_await asio::this_coro::executor;
  const auto deadline = net::now(executor) + answer_limit;
  const auto lane = co_await limits::Lane::current();
  std::uint64_t fetched = 0;
  if (start < stored_to && !partial) {
    const auto pages_before = candle_pages_.load(std::memory_order_relaxed);
    auto [outcome_tx, outcome_rx] = net::unbounded_channel<FillOutcome>();
    // On the call's own executor, as the call's work was.
    GroupedOnUnwind fill(tasks_, net::spawn(executor, call_fill_task(shared_from_this(), symbol, base, start,
                                                                     stored_to, tf_min, venue, lane,
                                                                     std::move(outcome_tx))));
    auto filled = co_await receive_until(outcome_rx, deadline);
    const auto stored = filled && *filled ? std::nullopt : stored_interval(*store_, key, interval, start, stored_to);
    if (stored) {
      // From here a fill still running goes on as the background refill; one that just ended still counts.
      outcome_rx.close();
      if (!filled) {
        filled = outcome_rx.try_recv();
      }
      if (!(filled && *filled)) {
        partial = true;
        shown_interval = *stored;
        log::info(hub_target, "candles {} {}m: {}, showing the stored candles first", symbol, tf_min,
                  filled ? fmt::format("the fill failed ({})", filled->error())
                         : fmt::format("the venue has not answered within {} ms", budget_wait_limit_ms));
      }
    }
    auto fill_task = fill.take();  // named: g++ 12 mishandles a temporary argument inside co_await
    co_await keep_unanswered(std::move(fill_task), filled.has_value());
    if (!partial) {
      // With nothing stored to show, the call waits for the fill however long it takes.
      if (!filled) {
        filled = co_await outcome_rx.recv();
      }
      if (!filled) {
        co_return std::unexpected(std::string("the candle fill was stopped"));
      }
      if (!*filled) {
        co_return std::unexpected(std::move(filled->error()));
      }
      fetched = candle_pages_.load(std::memory_order_relaxed) - pages_before;
    }
  }

  auto list = store_->load_candles(key, shown_interval, start, std::max(start, stored_to));
  // The tail's time starts with it: a slow fill must not cost the chart its open bar, which only the next
  // live trade would then bring, and built from that trade alone.
  if (!before && end > bucket_now && !partial) {
    const auto tail_from = bucket_now - live_tail_bars * base_ms;
    auto [tail_tx, tail_rx] = net::unbounded_channel<TailOutcome>();
    GroupedOnUnwind tail_job(tasks_, net::spawn(executor, tail_task(adapters::adapter_for(adapters_, venue), symbol,
                                                                    interval, tail_from, now, lane,
                                                                    std::move(tail_tx))));
    auto tail = co_await receive_until(tail_rx, net::now(executor) + answer_limit);
    auto tail_task_handle = tail_job.take();
    co_await keep_unanswered(std::move(tail_task_handle), tail.has_value());
    // A failed or late tail leaves the stored candles as they are.
    if (tail && *tail) {
      merge_live_tail(list, std::move(**tail), tail_from);
    }
  }
  if (types::venue_info(venue).spot_volume_source) {
    add_spot_volumes(list, store_->load_candles(candle_key(venue, true, symbol), shown_interval, start,
                                                std::max(start, stored_to)));
  }
  const auto listing = store_->listing_start(key, interval);
  const bool reached_start = listing && types::sat_add(*listing, base_ms) >= start;
  auto resampled = aggregate::resample_candles(list, tf);
  if (!resampled) {
    co_return std::unexpected(std::move(resampled.error()));
  }
  auto& bars_out = *resampled;
  if (!reached_start) {
    const auto first_kept = std::ranges::find_if(bars_out, [start](const auto& bar) { return bar.t >= start; });
    bars_out.erase(bars_out.begin(), first_kept);
  }
  boost::json::array candles_json;
  for (const auto& bar : bars_out) {
    candles_json.push_back(bar.to_value());
  }
  co_return boost::json::value(boost::json::object{{"cached", fetched == 0},
                                                   {"candles", std::move(candles_json)},
                                                   {"fetched_ranges", fetched},
                                                   {"partial", partial},
                                                   {"reached_start", reached_start},
                                                   {"source", types::venue_name(venue)}});
}

}  // namespace kestrune::hub
