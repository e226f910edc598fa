// A fake venue with scripted REST answers of the market side (metadata, statistics, history) and a log of
// the calls; its stream follows FakeVenue's script. Tests of the hub and the pollers use it.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "fakes/fake_venue.hpp"
#include "limits/lane.hpp"

namespace kestrune::fakes {

// The REST overrides share one pattern: log the call, wait out a delay where there is one, copy
// the scripted answer under its lock and run the copy with the lock released. An answer may
// therefore be replaced while calls are in flight, and may itself use the venue's setters and logs
// without a deadlock. The answers and the logs have a mutex each, and the two are never held
// together.
class MarketVenue : public FakeVenue {
public:
  using MetaAnswer = std::function<adapters::VenueResult<types::SymbolMeta>(bool spot, const std::string& symbol)>;
  using OiAnswer = std::function<adapters::VenueResult<types::OiPoint>(const std::string& symbol)>;
  using FundingAnswer = std::function<adapters::VenueResult<types::FundingPoint>(const std::string& symbol)>;
  using PositioningAnswer =
      std::function<adapters::VenueResult<std::optional<types::PositioningPoint>>(const std::string& symbol)>;
  // History answers see the call's arguments; start and end are inclusive.
  using KlinesAnswer = std::function<adapters::VenueResult<std::vector<types::LiveCandle>>(
      const std::string& interval, std::int64_t start_ms, std::int64_t end_ms)>;
  using BetweenAnswer = std::function<adapters::VenueResult<adapters::TradesPage>(
      bool spot, std::int64_t from_ms, std::int64_t to_ms, std::uint32_t page_limit)>;
  using AfterAnswer = std::function<adapters::VenueResult<std::vector<types::Trade>>(
      bool spot, std::int64_t after_id, std::int64_t since_ms, std::int64_t until_id)>;

  explicit MarketVenue(types::VenueId id, std::size_t chunk = adapters::default_stream_chunk, Script script = {})
      : FakeVenue(id, chunk, std::move(script)) {}

  // Every symbol is listed with tick 0.5 unless told otherwise; a delay makes concurrent adds interleave.
  void answer_meta(MetaAnswer answer) { locked([&] { meta_ = std::move(answer); }); }
  // Read anew by each meta call; a call already waiting keeps the delay it started with.
  void delay_meta(net::Duration delay) { locked([&] { meta_delay_ = delay; }); }
  void answer_oi(OiAnswer answer) { locked([&] { oi_ = std::move(answer); }); }
  void answer_funding(FundingAnswer answer) { locked([&] { funding_ = std::move(answer); }); }
  void answer_positioning(PositioningAnswer answer) { locked([&] { positioning_ = std::move(answer); }); }
  // The points are returned for any symbol, as the history answers are not kept per symbol.
  void answer_funding_history(std::vector<types::FundingPoint> points) { locked([&] { funding_history_ = points; }); }
  void answer_oi_history(std::vector<types::OiPoint> points) { locked([&] { oi_history_ = points; }); }
  // Unanswered, klines give no candles, spot_klines "no spot klines", trades_between "history not supported"
  // and trades_after what recent_trades gives.
  void answer_klines(KlinesAnswer answer) { locked([&] { klines_ = std::move(answer); }); }
  void answer_spot_klines(KlinesAnswer answer) { locked([&] { spot_klines_ = std::move(answer); }); }
  // A venue slow to answer its perpetual klines.
  void delay_klines(net::Duration delay) { locked([&] { klines_delay_ = delay; }); }
  void answer_trades_between(BetweenAnswer answer) { locked([&] { between_ = std::move(answer); }); }
  void answer_trades_after(AfterAnswer answer) { locked([&] { after_ = std::move(answer); }); }
  void set_pages_by_id(bool pages) { locked([&] { pages_by_id_ = pages; }); }

  // "meta spot BTCUSDT", "oi BTCUSDT", "funding BTCUSDT", "positioning BTCUSDT", "funding_history BTCUSDT 200",
  // "oi_history BTCUSDT", "klines BTCUSDT 1m {start} {end}", "spot_klines ...", "trades_between perp BTCUSDT
  // {from} {to} {limit}", "trades_after spot BTCUSDT {after} {since} {until}", in call order.
  std::vector<std::string> rest_calls() const {
    std::lock_guard lock(calls_mutex_);
    return calls_;
  }
  // Forgets the calls noted so far: a long run keeps only what it reads.
  void forget_calls() {
    std::lock_guard lock(calls_mutex_);
    calls_.clear();
    history_lanes_.clear();
  }
  // The lane of each klines, spot_klines and trades_between call, in call order.
  std::vector<std::string> history_lanes() const {
    std::lock_guard lock(calls_mutex_);
    return history_lanes_;
  }
  // Matches by prefix, so the choice of prefix matters: "klines" leaves out the spot_klines calls,
  // but "funding" also counts funding_history. A trailing space, as in "funding ", narrows it to
  // the one operation.
  std::size_t count_calls(std::string_view prefix) const {
    std::lock_guard lock(calls_mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(calls_, [&](const std::string& call) { return call.starts_with(prefix); }));
  }

  adapters::VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override {
    // Logged before the delay, so a test can see that a call has begun while its answer is still
    // pending.
    note(fmt::format("meta {} {}", spot ? "spot" : "perp", symbol));
    // A zero delay skips the sleep altogether, so the call does not suspend here.
    if (const auto delay = locked([&] { return meta_delay_; }); delay > net::Duration{}) {
      co_await net::sleep(delay);
    }
    // Fetched after the delay, so an answer set during the wait is the one used.
    auto answer = locked([&] { return meta_; });
    if (answer) {
      co_return answer(spot, symbol);
    }
    co_return types::SymbolMeta{.symbol = symbol, .tick_size = 0.5};
  }
  adapters::VenueCall<types::OiPoint> open_interest(std::string symbol) override {
    note("oi " + symbol);
    auto answer = locked([&] { return oi_; });
    if (answer) {
      co_return answer(symbol);
    }
    // The default figures fit together: 1000 usd for 10 base means a price of 100.
    co_return types::OiPoint{.ts = 1, .exchange = venue(), .symbol = symbol, .usd = 1000, .base = 10};
  }
  adapters::VenueCall<types::FundingPoint> funding(std::string symbol) override {
    note("funding " + symbol);
    auto answer = locked([&] { return funding_; });
    if (answer) {
      co_return answer(symbol);
    }
    co_return types::FundingPoint{.ts = 1, .exchange = venue(), .symbol = symbol, .rate = 0.0001, .interval_h = 8};
  }
  // The default is a successful answer holding an empty optional, which a caller can tell apart
  // from a failed request.
  adapters::VenueCall<std::optional<types::PositioningPoint>> positioning(std::string symbol) override {
    note("positioning " + symbol);
    auto answer = locked([&] { return positioning_; });
    if (answer) {
      co_return answer(symbol);
    }
    co_return std::optional<types::PositioningPoint>{};
  }
  adapters::VenueCall<std::vector<types::FundingPoint>> funding_history(std::string symbol,
                                                                        std::uint32_t limit) override {
    // The limit is logged but not applied: with 300 points set and a limit of 200, all 300 come
    // back.
    note(fmt::format("funding_history {} {}", symbol, limit));
    co_return locked([&] { return funding_history_; });
  }
  adapters::VenueCall<std::vector<types::OiPoint>> oi_history(std::string symbol) override {
    note("oi_history " + symbol);
    co_return locked([&] { return oi_history_; });
  }

  // Replaces FakeVenue's fixed false with a switch, read under the lock because a test may flip it
  // while calls run.
  bool pages_by_id(bool) const override {
    return locked([&] { return pages_by_id_; });
  }
  adapters::VenueCall<std::vector<types::LiveCandle>> klines(std::string symbol, std::string interval,
                                                             std::int64_t start_ms, std::int64_t end_ms) override {
    note(fmt::format("klines {} {} {} {}", symbol, interval, start_ms, end_ms));
    // The lane belongs to the calling coroutine, so it has to be asked for here, inside the call.
    // It is noted before the delay, which keeps a slow answer from holding back the log.
    note_lane(co_await limits::Lane::current());
    if (const auto delay = locked([&] { return klines_delay_; }); delay > net::Duration{}) {
      co_await net::sleep(delay);
    }
    auto answer = locked([&] { return klines_; });
    // Without an answer the result is a successful empty list, so the caller sees a range without
    // candles and not a failure. The range is not checked against what an answer returns: candles
    // outside start_ms and end_ms pass through.
    co_return answer ? answer(interval, start_ms, end_ms) : std::vector<types::LiveCandle>{};
  }
  adapters::VenueCall<std::vector<types::LiveCandle>> spot_klines(std::string symbol, std::string interval,
                                                                  std::int64_t start_ms,
                                                                  std::int64_t end_ms) override {
    note(fmt::format("spot_klines {} {} {} {}", symbol, interval, start_ms, end_ms));
    note_lane(co_await limits::Lane::current());
    auto answer = locked([&] { return spot_klines_; });
    if (!answer) {
      // Unlike klines, an unanswered call here is an error. Its text comes from the adapters'
      // constant, so the fake's wording cannot drift away from it.
      co_return std::unexpected(std::string(adapters::no_spot_klines_text));
    }
    co_return answer(interval, start_ms, end_ms);
  }
  adapters::VenueCall<adapters::TradesPage> trades_between(bool spot, std::string symbol, std::int64_t from_ms,
                                                           std::int64_t to_ms, std::uint32_t page_limit) override {
    note(fmt::format("trades_between {} {} {} {} {}", spot ? "spot" : "perp", symbol, from_ms, to_ms, page_limit));
    note_lane(co_await limits::Lane::current());
    // The symbol is logged but not passed on, so one answer serves all symbols; it can tell calls
    // apart only by market, time range and page limit.
    auto answer = locked([&] { return between_; });
    if (!answer) {
      // Fails rather than giving an empty page, which would read as a span without trades.
      co_return std::unexpected(std::string(adapters::history_not_supported_text));
    }
    co_return answer(spot, from_ms, to_ms, page_limit);
  }
  // Leaves no entry in history_lanes(), so that log cannot be matched one to one with rest_calls()
  // where trades_after calls are mixed in.
  adapters::VenueCall<std::vector<types::Trade>> trades_after(bool spot, std::string symbol, std::int64_t after_id,
                                                              std::int64_t since_ms, std::int64_t until_id) override {
    note(fmt::format("trades_after {} {} {} {} {}", spot ? "spot" : "perp", symbol, after_id, since_ms, until_id));
    auto answer = locked([&] { return after_; });
    if (!answer) {
      // The qualified name selects the inherited version; a plain trades_after would call this
      // override again without end. The symbol can be moved because this is its last use.
      co_return co_await FakeVenue::trades_after(spot, std::move(symbol), after_id, since_ms, until_id);
    }
    co_return answer(spot, after_id, since_ms, until_id);
  }

private:
  // Returns by value, so what a getter hands back is a copy that stays good after the lock is
  // gone. The same helper serves the setters, whose lambdas return void. The mutex is not
  // recursive: fn must not call locked again.
  template <typename Fn>
  std::invoke_result_t<Fn&> locked(Fn fn) const {
    std::lock_guard lock(answers_mutex_);
    return fn();
  }
  // Takes and releases the lock within a plain function, so no coroutine here holds a mutex across
  // a co_await, where it might resume on another thread.
  void note(std::string call) {
    std::lock_guard lock(calls_mutex_);
    calls_.push_back(std::move(call));
  }

  void note_lane(limits::Lane lane) {
    std::lock_guard lock(calls_mutex_);
    history_lanes_.emplace_back(lane.name());
  }

  // Guards the answers, delays, histories and the paging switch, down to pages_by_id_.
  mutable std::mutex answers_mutex_;
  MetaAnswer meta_;
  net::Duration meta_delay_{};
  OiAnswer oi_;
  FundingAnswer funding_;
  PositioningAnswer positioning_;
  std::vector<types::FundingPoint> funding_history_;
  std::vector<types::OiPoint> oi_history_;
  KlinesAnswer klines_;
  net::Duration klines_delay_{};
  KlinesAnswer spot_klines_;
  BetweenAnswer between_;
  AfterAnswer after_;
  bool pages_by_id_ = false;
  // Guards calls_ and history_lanes_, which forget_calls() clears together under one lock.
  mutable std::mutex calls_mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> history_lanes_;
};

}  // namespace kestrune::fakes
