/*
 * Stands in for Binance's futures and spot REST hosts in tests, answering from a price formula
 * over the history from from_ms up to, but not including, to_ms. The constructor points the
 * program's network overrides at a local server and registers a generator for each path through
 * route(). That wrapper gives the paths their shared behaviour: a request first waits while its
 * path is held, then takes a scripted reply if one is due, and otherwise gets the generated one.
 * Tests steer this from their own thread while the server answers, so the shared state is guarded
 * by mutex_. The destructor frees waiting requests and clears the overrides.
 */
#include "fakes/binance_history_fake.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "net/net_overrides.hpp"

namespace kestrune::fakes {
namespace {

constexpr std::int64_t minute_ms = 60'000;
constexpr std::int64_t futures_data_period_ms = 300'000;
constexpr std::int64_t futures_data_hour_ms = 3'600'000;
constexpr std::int64_t funding_interval_ms = 28'800'000;
// One trade per second makes a trade's id the number of seconds since the start of the history, so
// ids and times convert both ways without a table.
constexpr std::int64_t agg_trade_every_ms = 1'000;
constexpr std::int64_t agg_trade_span_ms = 3'600'000;  // Binance refuses a wider startTime..endTime
constexpr std::size_t longest_symbol = 20;

// `fallback` applies when the request names no limit; `most` caps what it may ask for.
struct PageLimits {
  std::int64_t fallback;
  std::int64_t most;
};
constexpr PageLimits kline_limits{500, 1500};
constexpr PageLimits spot_kline_limits{500, 1000};
constexpr PageLimits futures_data_limits{30, 500};
constexpr PageLimits funding_limits{100, 1000};
constexpr PageLimits agg_trade_limits{500, 1000};

// The doubled braces are fmt's escapes for literal ones. The message goes into the JSON string as
// it is, so it must hold no double quotes or backslashes.
FakeReply binance_error(int code, std::string_view message) {
  return FakeReply{.status = 400, .body = fmt::format(R"({{"code":{},"msg":"{}"}})", code, message)};
}

FakeReply missing(std::string_view name) {
  return binance_error(-1102, fmt::format("Mandatory parameter '{}' was not sent, was empty/null, or malformed.", name));
}

// Checks the form only: up to 20 capital letters and digits. A well-formed name gets data even if
// the exchange information does not list it.
bool known_symbol(std::string_view symbol) {
  return !symbol.empty() && symbol.size() <= longest_symbol &&
         std::all_of(symbol.begin(), symbol.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::optional<std::int64_t> interval_ms(std::string_view interval) {
  if (interval == "1m") {
    return minute_ms;
  }
  if (interval == "5m") {
    return 5 * minute_ms;
  }
  if (interval == "1h") {
    return 60 * minute_ms;
  }
  if (interval == "1d") {
    return 1440 * minute_ms;
  }
  return std::nullopt;
}

// Two decimals lose nothing on the closes, which move in steps of 0.1, but they round the ratios:
// a close of 102.3 gives 1.02.
std::string price(double value) { return fmt::format("{:.2f}", value); }

// The grid points of `step` within the request's range and the history, at most `limit` of them.
std::vector<std::int64_t> grid(std::int64_t start, std::int64_t end, std::int64_t step, std::int64_t limit,
                               std::int64_t from_ms, std::int64_t to_ms) {
  std::vector<std::int64_t> out;
  std::int64_t first = std::max(start, from_ms);
  // Rounds up to a multiple of `step` counted from the epoch, after a start before the history has
  // been lifted to from_ms. With a step of 60000, 61000 becomes 120000 and 60000 stays.
  first = (first + step - 1) / step * step;
  // `end` is included and to_ms is not. The limit cuts at the newest side, so a client that pages
  // forward can continue after the last row it received.
  for (std::int64_t t = first; t <= end && t < to_ms && static_cast<std::int64_t>(out.size()) < limit; t += step) {
    out.push_back(t);
  }
  return out;
}

// A limit out of range is clamped, not refused: 0 becomes 1, and 5000 on the futures klines
// becomes 1500.
std::int64_t page_limit(const net::ServerRequest& request, PageLimits limits) {
  return std::clamp<std::int64_t>(query_number(request, "limit").value_or(limits.fallback), 1, limits.most);
}

struct Range {
  std::int64_t start;
  std::int64_t end;  // included
};

// startTime and endTime as given; without them the newest `limit` steps of history.
Range request_range(const net::ServerRequest& request, std::int64_t step, std::int64_t limit, std::int64_t to_ms) {
  const auto end = query_number(request, "endTime").value_or(to_ms - 1);
  // Reaches back exactly `limit` steps. With to_ms 600000, a step of 60000 and a limit of 2, the
  // range is 480000 to 599999, which holds the grid points 480000 and 540000. A given endTime
  // without a startTime moves the same window back.
  const auto start = query_number(request, "startTime").value_or(end - step * limit + 1);
  return Range{start, end};
}

// The prices depend on the open time alone, not on the step: an hourly row carries the close of
// its first minute and is not folded from the minute rows.
std::string kline_row(std::int64_t t, std::int64_t step) {
  const double close = binance_fake_close(t);
  return fmt::format(R"([{},"{}","{}","{}","{}","12.5",{},"1250.00",40,"6.0","600.00","0"])", t, price(close - 0.05),
                     price(close + 0.1), price(close - 0.15), price(close), t + step - 1);
}

std::string futures_data_row(std::string_view series, std::string_view symbol, std::int64_t t) {
  const double close = binance_fake_close(t);
  if (series == "openInterestHist") {
    return fmt::format(R"({{"symbol":"{}","sumOpenInterest":"{}","sumOpenInterestValue":"{}","timestamp":{}}})",
                       symbol, price(1000 + close), price((1000 + close) * close), t);
  }
  if (series == "takerlongshortRatio") {
    return fmt::format(R"({{"buySellRatio":"{}","buyVol":"{}","sellVol":"500.00","timestamp":{}}})",
                       price(close / 100), price(5 * close), t);
  }
  return fmt::format(R"({{"symbol":"{}","longShortRatio":"{}","longAccount":"0.55","shortAccount":"0.45","timestamp":{}}})",
                     symbol, price(close / 100), t);
}

template <class Row>
std::string json_array(const std::vector<std::int64_t>& times, Row row) {
  std::string body = "[";
  for (const auto t : times) {
    // A body longer than the opening bracket already has a row, so the comma goes before the next
    // one. No times at all give a valid empty array.
    if (body.size() > 1) {
      body += ',';
    }
    body += row(t);
  }
  body += ']';
  return body;
}

}  // namespace

// BTCUSDT and ETHUSDT are the trading USDT perpetuals. The other three differ from them in one
// respect each, namely a quarterly contract, a USDC quote and a settling status, so a reader's
// filter has something to reject on each condition.
std::string binance_exchange_info_body() {
  return R"({"timezone":"UTC","serverTime":1700000000000,"symbols":[)"
         R"({"symbol":"BTCUSDT","pair":"BTCUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT",)"
         R"("filters":[{"filterType":"LOT_SIZE","stepSize":"0.001"},{"filterType":"PRICE_FILTER","tickSize":"0.10"}]},)"
         R"({"symbol":"ETHUSDT","pair":"ETHUSDT","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDT",)"
         R"("filters":[{"filterType":"PRICE_FILTER","tickSize":"0.01","minPrice":"0.01"}]},)"
         R"({"symbol":"BTCUSDT_250328","pair":"BTCUSDT","contractType":"CURRENT_QUARTER","status":"TRADING",)"
         R"("quoteAsset":"USDT","filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"}]},)"
         R"({"symbol":"BTCUSDC","pair":"BTCUSDC","contractType":"PERPETUAL","status":"TRADING","quoteAsset":"USDC",)"
         R"("filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"}]},)"
         R"({"symbol":"OLDUSDT","pair":"OLDUSDT","contractType":"PERPETUAL","status":"SETTLING","quoteAsset":"USDT",)"
         R"("filters":[{"filterType":"PRICE_FILTER","tickSize":"0.0001"}]}]})";
}

std::string binance_tickers_body() {
  return R"([{"symbol":"BTCUSDT","lastPrice":"101.00","quoteVolume":"9000000000.00"},)"
         R"({"symbol":"ETHUSDT","lastPrice":"101.00","quoteVolume":"40000000.00"}])";
}

// A sawtooth from 100.0 to 104.9 that repeats after 50 minutes: minute 123 gives 123 % 50 = 23, so
// 102.3. It keeps no state, so the same time has the same price on each path and in the test's own
// expectations.
double binance_fake_close(std::int64_t t_ms) { return 100 + static_cast<double>((t_ms / minute_ms) % 50) * 0.1; }

BinanceHistoryFake::BinanceHistoryFake(std::int64_t from_ms, std::int64_t to_ms)
    : from_ms_(from_ms),
      to_ms_(to_ms),
      server_({.hosts = {"fapi.binance.com", "api.binance.com"}}),
      exchange_info_(binance_exchange_info_body()),
      tickers_(binance_tickers_body()) {
  net::set_net_overrides(server_.overrides_for({"fapi.binance.com:443", "api.binance.com:443"}));
  route("/fapi/v1/exchangeInfo", [this](const net::ServerRequest&) {
    // The body can be replaced by set_exchange_info() while the server is answering, so it is
    // copied under the lock.
    std::lock_guard lock(mutex_);
    return FakeReply{.body = exchange_info_};
  });
  route("/fapi/v1/ticker/24hr", [this](const net::ServerRequest&) {
    std::lock_guard lock(mutex_);
    return FakeReply{.body = tickers_};
  });
  // Futures and spot give the same rows and differ in the path and the largest page, 1500 against
  // 1000.
  for (const bool spot : {false, true}) {
    route(spot ? "/api/v3/klines" : "/fapi/v1/klines", [this, spot](const net::ServerRequest& request) {
      const auto symbol = query_value(request, "symbol");
      const auto step = interval_ms(query_value(request, "interval").value_or(""));
      // A missing symbol and a malformed one get different error codes, and both are reported
      // before the interval is judged.
      if (!symbol || !known_symbol(*symbol)) {
        return symbol ? binance_error(-1121, "Invalid symbol.") : missing("symbol");
      }
      if (!step) {
        return binance_error(-1120, "Invalid interval.");
      }
      const auto limit = page_limit(request, spot ? spot_kline_limits : kline_limits);
      const auto range = request_range(request, *step, limit, to_ms_);
      const auto times = grid(range.start, range.end, *step, limit, from_ms_, to_ms_);
      return FakeReply{.body = json_array(times, [&](std::int64_t t) { return kline_row(t, *step); })};
    });
  }
  struct PriceKlines {
    std::string path;
    // Index price klines name their symbol in `pair`, the other two in `symbol`. The pointer
    // refers to a string literal, so the handler's copy stays valid after this list is gone.
    const char* pair_key;
  };
  for (const auto& [path, pair_key] : {PriceKlines{"/fapi/v1/indexPriceKlines", "pair"},
                                       PriceKlines{"/fapi/v1/markPriceKlines", "symbol"},
                                       PriceKlines{"/fapi/v1/premiumIndexKlines", "symbol"}}) {
    route(path, [this, pair_key](const net::ServerRequest& request) {
      const auto symbol = query_value(request, pair_key);
      if (!symbol || !known_symbol(*symbol)) {
        return symbol ? binance_error(-1121, "Invalid symbol.") : missing(pair_key);
      }
      const auto limit = page_limit(request, kline_limits);
      // The step is a minute whatever interval the request names, as these handlers do not read
      // that parameter.
      const auto range = request_range(request, minute_ms, limit, to_ms_);
      const auto times = grid(range.start, range.end, minute_ms, limit, from_ms_, to_ms_);
      // Price klines carry no volumes: Binance fills those places with zeros.
      return FakeReply{.body = json_array(times, [](std::int64_t t) {
        const double close = binance_fake_close(t);
        return fmt::format(R"([{},"{}","{}","{}","{}","0",{},"0",60,"0","0","0"])", t, price(close), price(close + 0.1),
                           price(close - 0.1), price(close), t + minute_ms - 1);
      })};
    });
  }
  // Declared as std::string so that the path can be joined with +. The handler captures a copy
  // because it outlives the loop.
  for (const std::string series : {"openInterestHist", "globalLongShortAccountRatio", "topLongShortAccountRatio",
                                   "topLongShortPositionRatio", "takerlongshortRatio"}) {
    route("/futures/data/" + series, [this, series](const net::ServerRequest& request) {
      const auto symbol = query_value(request, "symbol");
      if (!symbol || !known_symbol(*symbol)) {
        return symbol ? binance_error(-1121, "Invalid symbol.") : missing("symbol");
      }
      const auto period = query_value(request, "period");
      // An absent period compares unequal to both texts, so it is refused here as well.
      if (period != "5m" && period != "1h") {
        return binance_error(-1102, "Invalid period.");
      }
      const auto step = period == "1h" ? futures_data_hour_ms : futures_data_period_ms;
      const auto limit = page_limit(request, futures_data_limits);
      const auto range = request_range(request, step, limit, to_ms_);
      const auto times = grid(range.start, range.end, step, limit, from_ms_, to_ms_);
      return FakeReply{.body = json_array(times, [&](std::int64_t t) { return futures_data_row(series, *symbol, t); })};
    });
  }
  // The symbol is not checked but repeated in the rows, and the times fall on 00:00, 08:00 and
  // 16:00 UTC.
  route("/fapi/v1/fundingRate", [this](const net::ServerRequest& request) {
    const auto symbol = query_value(request, "symbol").value_or("");
    const auto limit = page_limit(request, funding_limits);
    const auto range = request_range(request, funding_interval_ms, limit, to_ms_);
    const auto times = grid(range.start, range.end, funding_interval_ms, limit, from_ms_, to_ms_);
    return FakeReply{.body = json_array(times, [&](std::int64_t t) {
      return fmt::format(R"({{"symbol":"{}","fundingTime":{},"fundingRate":"0.00010000","markPrice":"{}"}})", symbol, t,
                         price(binance_fake_close(t)));
    })};
  });
  route("/fapi/v1/aggTrades", [this](const net::ServerRequest& request) {
    const auto symbol = query_value(request, "symbol");
    if (!symbol || !known_symbol(*symbol)) {
      return symbol ? binance_error(-1121, "Invalid symbol.") : missing("symbol");
    }
    const auto limit = page_limit(request, agg_trade_limits);
    // Without fromId or startTime the whole history is in range, and the limit leaves its oldest
    // trades.
    Range range{from_ms_, to_ms_ - 1};
    if (const auto from_id = query_number(request, "fromId")) {
      // fromId wins over the time parameters: id 90 starts 90 seconds into the history, and the
      // range stays open to its end.
      range.start = from_ms_ + *from_id * agg_trade_every_ms;
    } else if (const auto start = query_number(request, "startTime")) {
      range = Range{*start, query_number(request, "endTime").value_or(*start + agg_trade_span_ms - 1)};
      // The end is included, so a span of 3599999 ms is the widest accepted. That is also the span
      // filled in when endTime is left out.
      if (range.end - range.start >= agg_trade_span_ms) {
        return binance_error(-1127, "More than 1 hours between startTime and endTime.");
      }
    }
    const auto times = grid(range.start, range.end, agg_trade_every_ms, limit, from_ms_, to_ms_);
    return FakeReply{.body = json_array(times, [this](std::int64_t t) {
      // Derived from the time and not counted per reply, so overlapping pages give a trade the
      // same id. The id also serves as first and last trade id, and its parity sets `m`.
      const std::int64_t id = (t - from_ms_) / agg_trade_every_ms;
      return fmt::format(R"({{"a":{},"p":"{}","q":"0.500","f":{},"l":{},"T":{},"m":{}}})", id,
                         price(binance_fake_close(t)), id, id, t, id % 2 == 0 ? "true" : "false");
    })};
  });
}

BinanceHistoryFake::~BinanceHistoryFake() {
  release();  // no answer may still wait when the server stops
  // Runs before the members are destroyed, so no override still points at the server when it goes
  // away.
  net::set_net_overrides({});
}

// Holds requests that reach the path from now on, until release(). The path is matched exactly, as
// it was registered with route().
void BinanceHistoryFake::hold(std::string path) {
  std::lock_guard lock(mutex_);
  held_.insert(std::move(path));
}

// A running total of requests that met a hold; release() does not set it back, so a test that
// holds twice must compare with the earlier value.
std::size_t BinanceHistoryFake::held_requests() const {
  std::lock_guard lock(mutex_);
  return held_requests_;
}

void BinanceHistoryFake::release() {
  {
    std::lock_guard lock(mutex_);
    held_.clear();
  }
  // Called after the lock is dropped so that woken threads can take it at once, and for all of
  // them because several requests may be waiting on different paths.
  released_.notify_all();
}

void BinanceHistoryFake::set_exchange_info(std::string body) {
  std::lock_guard lock(mutex_);
  exchange_info_ = std::move(body);
}

void BinanceHistoryFake::set_tickers(std::string body) {
  std::lock_guard lock(mutex_);
  tickers_ = std::move(body);
}

// Applies to generated replies, where nullopt leaves the header out; scripted ones go out with the
// headers they were given.
void BinanceHistoryFake::set_used_weight(std::optional<std::int64_t> used) {
  std::lock_guard lock(mutex_);
  used_weight_ = used;
}

void BinanceHistoryFake::script(const std::string& path, std::vector<FakeReply> replies, std::size_t after) {
  std::lock_guard lock(mutex_);
  auto& script = scripts_[path];
  // The replies are added to those still queued, but `after` replaces the earlier count. With 2,
  // the next two requests are generated and the third takes the first scripted reply.
  script.generated_first = after;
  script.replies.insert(script.replies.end(), replies.begin(), replies.end());
}

// `matches` is called with mutex_ held, so it must not call this fake's own methods that lock it.
void BinanceHistoryFake::script_matching(const std::string& path,
                                         std::function<bool(const net::ServerRequest&)> matches,
                                         std::vector<FakeReply> replies) {
  std::lock_guard lock(mutex_);
  matched_scripts_.push_back(MatchedScript{path, std::move(matches), {replies.begin(), replies.end()}});
}

// Filters the server's own request list and keeps its order, so a test can check how a client
// paged.
std::vector<std::string> BinanceHistoryFake::targets(std::string_view path) const {
  std::vector<std::string> out;
  for (const auto& request : server_.requests()) {
    if (request.path == path) {
      out.push_back(request.target);
    }
  }
  return out;
}

void BinanceHistoryFake::route(std::string path, std::function<FakeReply(const net::ServerRequest&)> generate) {
  server_.on(path, [this, path, generate = std::move(generate)](const net::ServerRequest& request) {
    {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so a test can poll held_requests() to learn that a request has
      // arrived and is blocked.
      held_requests_ += held_.contains(path) ? 1 : 0;
      // Waiting gives up the mutex, so other paths are still answered and release() can get in.
      // Scripts are looked at afterwards, so one added during the hold still applies to the held
      // request.
      released_.wait(lock, [&] { return !held_.contains(path); });
      // Matching scripts come first, in the order they were added. A request answered here uses up
      // neither a reply nor a countdown step of the path's plain script.
      for (auto& matched : matched_scripts_) {
        if (matched.path == path && !matched.replies.empty() && matched.matches(request)) {
          auto reply = std::move(matched.replies.front());
          matched.replies.pop_front();
          return reply;
        }
      }
      if (const auto found = scripts_.find(path); found != scripts_.end() && !found->second.replies.empty()) {
        auto& script = found->second;
        if (script.generated_first == 0) {
          auto reply = std::move(script.replies.front());
          script.replies.pop_front();
          return reply;
        }
        // Counts down just while scripted replies are queued; once they run out the path is
        // generated again.
        --script.generated_first;
      }
    }
    // Called without the lock, because the generators for the exchange information and the tickers
    // take mutex_ themselves and would block on it.
    auto reply = generate(request);
    std::lock_guard lock(mutex_);
    if (used_weight_) {
      reply.headers.emplace_back("x-mbx-used-weight-1m", std::to_string(*used_weight_));
    }
    return reply;
  });
}

}  // namespace kestrune::fakes
