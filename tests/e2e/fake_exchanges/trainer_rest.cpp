/*
 * Answers the replay trainer's HTTP requests by host. answer_trainer first checks the mode and the
 * user agent, counts the request, holds a kline request back if the slow switch is on, and then
 * hands it to the Bitunix, CoinGecko or Binance answer. The counts sit behind a mutex and the wait
 * is an atomic, so tests can change or read them through the other functions while requests are
 * running.
 */
#include "trainer_rest.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "binance_tools_fake.hpp"
#include "coingecko_fake.hpp"
#include "fakes/bitunix_fake.hpp"
#include "net/use_tuple.hpp"
#include "rest_answers.hpp"
#include "trainer_path.hpp"
#include "types/json_write.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::string_view trainer_agent = "-trainer/";
constexpr std::string_view bitunix_host = "fapi.bitunix.com";

std::atomic<std::int64_t> slow_ms{0};
std::mutex counts_mutex;
std::map<std::string, std::int64_t, std::less<>> counts;

bool is_trainer(const net::ServerRequest& request) {
  return request.header("user-agent").value_or("").find(trainer_agent) != std::string_view::npos;
}

// The bare "lines" is meant to match both "klines" and "markPriceKlines", whose K differs in case.
bool is_kline(std::string_view path) {
  return path.ends_with("lines") || path.ends_with("/kline");  // klines, *PriceKlines, premiumIndexKlines, Bitunix's
}

// Bitunix's bar of the path: its minutes folded.
fakes::BitunixBar bitunix_bar(std::int64_t t, std::int64_t step) {
  static constexpr ToolCoin path_coin{.symbol = "PATH", .trainer = true};
  // With t as both ends and the bar's last millisecond as now, tool_bars returns one bar with all
  // its minutes folded, even if it is still running. t must lie on the step's grid and not before
  // the listing's bar: otherwise the list is empty and at(0) throws.
  const auto bars = tool_bars(path_coin, step, t, t, 1, t + step - 1);
  const auto& bar = bars.at(0);
  return {.time = t, .open = bar.open, .high = bar.high, .low = bar.low, .close = bar.close,
          .base_volume = bar.quote_volume / bar.close, .quote_volume = bar.quote_volume};
}

net::ServerResponse bitunix_answer(const net::ServerRequest& request, std::int64_t now_ms) {
  fakes::FakeReply reply;
  if (request.path == "/api/v1/futures/market/trading_pairs") {
    // The base is the pair without its last four letters, USDT: MOSSUSDT gives MOSS. Doubled
    // braces are fmt's way to write one.
    reply = fakes::bitunix_envelope(
        0, "Success",
        fmt::format(R"([{{"symbol":"{0}","base":"{1}","quote":"USDT","symbolStatus":"OPEN","launchTime":"{2}"}},)"
                    R"({{"symbol":"BTCUSDT","base":"BTC","quote":"USDT","symbolStatus":"OPEN","launchTime":"{2}"}}])",
                    trainer_bitunix_only, trainer_bitunix_only.substr(0, trainer_bitunix_only.size() - 4),
                    trainer_listing_ms()));
  } else if (request.path == "/api/v1/futures/market/kline") {
    // Binance's coins are listed on Bitunix too; only the one of its own is asked for.
    reply = fakes::bitunix_kline_page(request, trainer_listing_ms(), now_ms / 60'000 * 60'000 + 60'000, bitunix_bar);
  } else {
    return json_response(404, "no such path");
  }
  return json_response(reply.status, std::move(reply.body));
}

}  // namespace

// The coroutine can suspend while it holds request by reference and host as a view, so the caller
// must keep both alive until it finishes.
boost::asio::awaitable<std::optional<net::ServerResponse>> answer_trainer(const net::ServerRequest& request,
                                                                          std::string_view host) {
  if (!trainer_enabled() || !is_trainer(request)) {
    co_return std::nullopt;
  }
  {
    // Counted before the wait, so a test sees a request that is still held back. The block frees
    // the lock before the coroutine can suspend.
    const std::lock_guard lock(counts_mutex);
    ++counts[std::string(host)];
  }
  // The wait is read once: a later change of the switch doesn't shorten or lengthen one already
  // begun. The timer suspends this coroutine without blocking its thread.
  if (const auto wait = slow_ms.load(); wait > 0 && is_kline(request.path)) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(wait));
    (void)co_await timer.async_wait(net::use_tuple);
  }
  const auto ask = rest_ask(request, host);
  if (host == bitunix_host) {
    co_return bitunix_answer(request, ask.now_ms);
  }
  if (host == coingecko_host) {
    auto answer = coingecko_trainer_rest(ask);
    co_return json_response(answer->status, std::move(answer->body));
  }
  if (host == "fapi.binance.com" || host == "api.binance.com") {
    auto answer = binance_trainer_rest(ask);
    co_return json_response(answer->status, std::move(answer->body));
  }
  // An unknown host gets a 404 and not an empty result, so a trainer request isn't passed on to
  // the usual fakes.
  fmt::print(stderr, "fake exchanges: no trainer answer for {} {}{}\n", request.method, host, request.target);
  co_return json_response(404, "no trainer fake on this host");
}

void reset_trainer_traffic() {
  slow_ms = 0;
  const std::lock_guard lock(counts_mutex);
  counts.clear();
}

// A negative wait becomes 0, which is off.
void set_trainer_slow(std::chrono::milliseconds wait) { slow_ms = std::max<std::int64_t>(0, wait.count()); }

std::string trainer_stats_json() {
  boost::json::object requests;
  {
    // The lock covers the copy alone; the JSON is written after it is released.
    const std::lock_guard lock(counts_mutex);
    for (const auto& [host, count] : counts) {
      requests[host] = count;
    }
  }
  return types::write_json(boost::json::object{{"day0_ms", trainer_day0_ms()},
                                               {"listing_ms", trainer_listing_ms()},
                                               {"slow_ms", slow_ms.load()},
                                               {"requests", std::move(requests)}});
}

}  // namespace kestrune::e2e
