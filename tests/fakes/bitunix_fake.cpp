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

FakeReply envelope(int code, std::string_view msg, std::string_view data) {
  return FakeReply{.body = fmt::format(R"({{"code":{},"data":{},"msg":"{}"}})", code, data, msg)};
}

// As Bitunix documents a kline: prices and time as numbers, volumes as texts.
std::string kline_object(std::int64_t t) {
  const double close = bitunix_fake_close(t);
  return fmt::format(R"({{"open":{:.2f},"high":{:.2f},"close":{:.2f},"low":{:.2f},"time":{},)"
                     R"("quoteVol":"{:.2f}","baseVol":"12.5","type":"LAST_PRICE"}})",
                     close - 0.05, close + 0.1, close, close - 0.15, t, 12.5 * close);
}

// Newest first, the page's last bar opening at or before endTime, none before the history or startTime.
FakeReply kline_page(const net::ServerRequest& request, std::int64_t from_ms, std::int64_t to_ms) {
  const auto symbol = query_value(request, "symbol");
  const auto step = interval_ms(query_value(request, "interval").value_or(""));
  if (!symbol || symbol->empty() || !step) {
    return envelope(10001, "Parameter error", "null");
  }
  const auto limit = std::clamp(query_number(request, "limit").value_or(default_limit), std::int64_t{1}, most_limit);
  const auto end = std::min(query_number(request, "endTime").value_or(to_ms - 1), to_ms - 1);
  const auto start = std::max(query_number(request, "startTime").value_or(from_ms), from_ms);
  std::string data = "[";
  for (std::int64_t t = end - (end % *step + *step) % *step, count = 0; t >= start && count < limit;
       t -= *step, ++count) {
    data += (data.size() > 1 ? "," : "") + kline_object(t);
  }
  data += ']';
  return envelope(0, "Success", data);
}

}  // namespace bitunix_fake

const std::string_view bitunix_fake_pairs =
    R"([{"symbol":"ZKJUSDT","base":"ZKJ","quote":"USDT","symbolStatus":"OPEN","launchTime":"1718000000000"},)"
    R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","symbolStatus":"OPEN","launchTime":"1600000000000"},)"
    R"({"symbol":"ZKJUSDC","base":"ZKJ","quote":"USDC","symbolStatus":"OPEN","launchTime":"1718000000000"},)"
    R"({"symbol":"OLDUSDT","base":"OLD","quote":"USDT","symbolStatus":"CANCEL_ONLY","launchTime":"1500000000000"}])";

double bitunix_fake_close(std::int64_t t_ms) {
  return 200 + static_cast<double>((t_ms / bitunix_fake::minute_ms) % 40) * 0.25;
}

BitunixFake::BitunixFake(std::int64_t from_ms, std::int64_t to_ms)
    : from_ms_(from_ms), to_ms_(to_ms), server_({.hosts = {"fapi.bitunix.com"}}) {
  net::set_net_overrides(server_.overrides_for({"fapi.bitunix.com:443"}));
  server_.on_any([this](const net::ServerRequest& request) { return answer(request); });
}

BitunixFake::~BitunixFake() { net::set_net_overrides({}); }

void BitunixFake::script(std::vector<BitunixStep> steps) {
  std::lock_guard lock(mutex_);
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
      throw bitunix_fake::DroppedConnection();
    }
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
  lock.unlock();
  if (request.path == "/api/v1/futures/market/trading_pairs") {
    return bitunix_fake::envelope(0, "Success", bitunix_fake_pairs);
  }
  if (request.path != "/api/v1/futures/market/kline") {
    return FakeReply{.status = 404, .body = "no such path"};
  }
  return bitunix_fake::kline_page(request, from_ms_, to_ms_);
}

}  // namespace kestrune::fakes
