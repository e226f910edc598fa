/*
 * Answers every request to the fake host from a queue of scripted steps while any are left, and
 * from generated data after that. The constructor points the process's net overrides at the fake
 * server and routes every path to answer(), which takes the next step or builds the trading pairs
 * or a kline page. Bars are computed from their open time alone, so the same request gets the same
 * page each time. The mutex guards the queue, the request counter and the set of peers already
 * answered.
 */
#include "fakes/bitunix_fake.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "net/net_overrides.hpp"

namespace kestrune::fakes {
// Named after the file: unity builds compile it beside the other fakes, whose helpers share these names.
namespace bitunix_fake {

constexpr std::int64_t minute_ms = 60'000;
constexpr std::int64_t default_limit = 100;
constexpr std::int64_t most_limit = 200;

// The server ends a connection whose handler throws, before any answer: the client meets a transport failure.
struct DroppedConnection : std::runtime_error {
  DroppedConnection() : std::runtime_error("connection dropped by the script") {}
};

// An interval outside this table gives nullopt, which bitunix_kline_page() turns into the
// "Parameter error" envelope.
std::optional<std::int64_t> interval_ms(std::string_view interval) {
  constexpr std::pair<std::string_view, std::int64_t> intervals[] = {
      {"1m", minute_ms}, {"5m", 5 * minute_ms}, {"15m", 15 * minute_ms}, {"1h", 60 * minute_ms},
      {"4h", 240 * minute_ms}, {"1d", 1440 * minute_ms}};
  for (const auto& [name, step] : intervals) {
    if (name == interval) {
      return step;
    }
  }
  return std::nullopt;
}

// Both texts are inserted as they are: `data` has to be valid JSON already, and `msg` must hold no
// characters that need escaping.
FakeReply envelope(int code, std::string_view msg, std::string_view data) {
  return FakeReply{.body = fmt::format(R"({{"code":{},"data":{},"msg":"{}"}})", code, data, msg)};
}

// As Bitunix documents a kline: prices and time as numbers, volumes as texts.
std::string kline_object(const BitunixBar& bar) {
  return fmt::format(R"({{"open":{:.2f},"high":{:.2f},"close":{:.2f},"low":{:.2f},"time":{},)"
                     R"("quoteVol":"{:.2f}","baseVol":"{}","type":"LAST_PRICE"}})",
                     bar.open, bar.high, bar.close, bar.low, bar.time, bar.quote_volume, bar.base_volume);
}

// Minute 3 closes at 200.75, so its bar opens at 200.70, with a high of 200.85 and a low of
// 200.60. The step is ignored: a longer bar takes the close of its opening minute, so hourly
// closes alternate between 200 and 205, and 4-hour and daily ones are all 200.
BitunixBar saw_tooth_bar(std::int64_t t, std::int64_t /*step*/) {
  const double close = bitunix_fake_close(t);
  return {.time = t, .open = close - 0.05, .high = close + 0.1, .low = close - 0.15, .close = close,
          .base_volume = 12.5, .quote_volume = 12.5 * close};
}

}  // namespace bitunix_fake

FakeReply bitunix_envelope(int code, std::string_view msg, std::string_view data) {
  return bitunix_fake::envelope(code, msg, data);
}

FakeReply bitunix_kline_page(const net::ServerRequest& request, std::int64_t from_ms, std::int64_t to_ms,
                             const BitunixBars& bars) {
  const auto symbol = query_value(request, "symbol");
  const auto step = bitunix_fake::interval_ms(query_value(request, "interval").value_or(""));
  if (!symbol || symbol->empty() || !step) {
    return bitunix_fake::envelope(10001, "Parameter error", "null");
  }
  // No limit means 100 bars; 500 is cut to 200 and 0 is raised to 1.
  const auto limit = std::clamp(query_number(request, "limit").value_or(bitunix_fake::default_limit), std::int64_t{1},
                                bitunix_fake::most_limit);
  // to_ms is excluded, so the last instant a bar may open is to_ms - 1, even when endTime asks for
  // more.
  const auto end = std::min(query_number(request, "endTime").value_or(to_ms - 1), to_ms - 1);
  const auto start = std::max(query_number(request, "startTime").value_or(from_ms), from_ms);
  std::string data = "[";
  // Rounds `end` down to a multiple of the step, then walks back. With one-minute bars and end
  // 150000 the remainder is 30000, so the first bar opens at 120000. Adding the step before the
  // second remainder keeps the rounding downward for a negative `end` too. If start lies after the
  // first bar, the page is an empty list with code 0.
  for (std::int64_t t = end - (end % *step + *step) % *step, count = 0; t >= start && count < limit;
       t -= *step, ++count) {
    data += (data.size() > 1 ? "," : "") + bitunix_fake::kline_object(bars(t, *step));
  }
  data += ']';
  return bitunix_fake::envelope(0, "Success", data);
}

const std::string_view bitunix_fake_pairs =
    R"([{"symbol":"ZKJUSDT","base":"ZKJ","quote":"USDT","symbolStatus":"OPEN","launchTime":"1718000000000"},)"
    R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","symbolStatus":"OPEN","launchTime":"1600000000000"},)"
    R"({"symbol":"ZKJUSDC","base":"ZKJ","quote":"USDC","symbolStatus":"OPEN","launchTime":"1718000000000"},)"
    R"({"symbol":"OLDUSDT","base":"OLD","quote":"USDT","symbolStatus":"CANCEL_ONLY","launchTime":"1500000000000"}])";

double bitunix_fake_close(std::int64_t t_ms) {
  // Rises by 0.25 a minute from 200 to 209.75, then falls back to 200 every 40 minutes.
  return 200 + static_cast<double>((t_ms / bitunix_fake::minute_ms) % 40) * 0.25;
}

BitunixFake::BitunixFake(std::int64_t from_ms, std::int64_t to_ms)
    : from_ms_(from_ms), to_ms_(to_ms), server_({.hosts = {"fapi.bitunix.com"}}) {
  net::set_net_overrides(server_.overrides_for({"fapi.bitunix.com:443"}));
  server_.on_any([this](const net::ServerRequest& request) { return answer(request); });
}

// Installs empty overrides instead of restoring earlier ones, so two of these fakes should not
// live at the same time.
BitunixFake::~BitunixFake() { net::set_net_overrides({}); }

void BitunixFake::script(std::vector<BitunixStep> steps) {
  std::lock_guard lock(mutex_);
  // Appends, so steps still waiting from an earlier call go out first.
  steps_.insert(steps_.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
}

std::size_t BitunixFake::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

FakeReply BitunixFake::answer(const net::ServerRequest& request) {
  std::unique_lock lock(mutex_);
  if (!steps_.empty()) {
    // curl sends a request again by itself when a kept connection ends before any answer, so a drop met there
    // is left for that second try, on a fresh connection.
    if (steps_.front().drop && answered_peers_.contains(request.peer)) {
      // Leaves the step in the queue and the counter unchanged, so the request and its second try
      // count as one.
      throw bitunix_fake::DroppedConnection();
    }
    // Counted before the drop below, so that a dropped request is included in sent().
    ++sent_;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    if (step.drop) {
      throw bitunix_fake::DroppedConnection();
    }
    answered_peers_.insert(request.peer);
    return step.reply;
  }
  ++sent_;
  answered_peers_.insert(request.peer);
  // The rest reads only the history bounds, which do not change after construction, so pages are
  // built without holding up other requests.
  lock.unlock();
  if (request.path == "/api/v1/futures/market/trading_pairs") {
    return bitunix_fake::envelope(0, "Success", bitunix_fake_pairs);
  }
  if (request.path != "/api/v1/futures/market/kline") {
    return FakeReply{.status = 404, .body = "no such path"};
  }
  return bitunix_kline_page(request, from_ms_, to_ms_, bitunix_fake::saw_tooth_bar);
}

}  // namespace kestrune::fakes
