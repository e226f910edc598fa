/*
 * Serves four Binance paths on a server owned by the caller, sending every request for them
 * through answer(). That records the target first, then gives a 503 if the path was told to fail,
 * and otherwise cuts klines from the stored candles or returns the stored body. The setters, the
 * readers and the handler share one mutex, so a test can change answers between requests. The
 * handlers keep a pointer to the fake, so it has to stay alive for as long as the server may call
 * them.
 */
#include "fakes/binance_unlock_fake.hpp"

#include <fmt/format.h>

namespace kestrune::fakes {
namespace {

constexpr std::string_view klines_path = "/fapi/v1/klines";
constexpr const char* paths[] = {"/fapi/v1/klines", "/fapi/v1/fundingRate", "/futures/data/topLongShortPositionRatio",
                                 "/futures/data/globalLongShortAccountRatio"};

// A missing and an empty parameter both give `otherwise`; text that does not start with a number
// makes std::stoll throw.
std::int64_t query_number(const net::ServerRequest& request, std::string_view key, std::int64_t otherwise) {
  const auto text = query_value(request, key).value_or("");
  return text.empty() ? otherwise : std::stoll(text);
}

}  // namespace

BinanceUnlockFake::BinanceUnlockFake(FakeServer& server) {
  for (const auto* path : paths) {
    server.on(path, [this](const net::ServerRequest& request) { return answer(request); });
  }
}

void BinanceUnlockFake::candles(const std::string& symbol, const std::string& interval, std::vector<FakeCandle> rows) {
  std::lock_guard lock(mutex_);
  // Replaces the earlier candles of this symbol and interval instead of adding to them.
  candles_[symbol + " " + interval] = std::move(rows);
}

void BinanceUnlockFake::body(const std::string& path, std::string text) {
  std::lock_guard lock(mutex_);
  bodies_[path] = std::move(text);
}

void BinanceUnlockFake::fail(const std::string& path) {
  std::lock_guard lock(mutex_);
  failing_[path] = true;
}

std::vector<std::string> BinanceUnlockFake::targets(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = targets_.find(path);
  return found == targets_.end() ? std::vector<std::string>{} : found->second;
}

std::size_t BinanceUnlockFake::total() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [path, targets] : targets_) {
    count += targets.size();
  }
  return count;
}

FakeReply BinanceUnlockFake::answer(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so requests answered with 503 count in targets() and
  // total() too.
  targets_[request.path].push_back(request.target);
  if (failing_[request.path]) {
    return FakeReply{.status = 503, .body = R"({"code":-1,"msg":"busy"})"};
  }
  if (request.path == klines_path) {
    // Runs with mutex_ already held; klines() must not lock it again, as std::mutex is not
    // recursive.
    return klines(request);
  }
  const auto found = bodies_.find(request.path);
  // A path with no scripted body answers an empty list, not an error.
  return FakeReply{.body = found == bodies_.end() ? "[]" : found->second};
}

FakeReply BinanceUnlockFake::klines(const net::ServerRequest& request) {
  // Has to match the key candles() builds, such as "BTCUSDT 1d"; an unknown pair finds no rows and
  // yields "[]".
  const auto key = query_value(request, "symbol").value_or("") + " " + query_value(request, "interval").value_or("");
  const auto start = query_number(request, "startTime", 0);
  const auto limit = query_number(request, "limit", 500);
  std::string body = "[";
  std::int64_t sent = 0;
  for (const auto& row : candles_[key]) {
    // Rows go out in the order they were scripted, without sorting. With opens 10, 20 and 30,
    // startTime 20 and limit 1, only the candle at 20 is sent.
    if (row.open_ms < start || sent == limit) {
      continue;
    }
    // Only the open time, open and close come from the candle. High and low are fixed at "0", and
    // the close time is just one millisecond after the open, whatever the interval.
    body += fmt::format(R"({}[{},"{}","0","0","{}","1",{},"1",1,"0","0","0"])", sent > 0 ? "," : "", row.open_ms,
                        row.open, row.close, row.open_ms + 1);
    ++sent;
  }
  return FakeReply{.body = body + "]"};
}

std::string long_short_rows(const std::vector<std::pair<std::int64_t, std::string>>& points) {
  std::string body = "[";
  for (std::size_t index = 0; index < points.size(); ++index) {
    const auto& [ts, ratio] = points[index];
    const auto stamp = index % 2 == 1 ? fmt::format(R"("{}")", ts) : std::to_string(ts);
    body += fmt::format(R"({}{{"symbol":"X","longShortRatio":"{}","longAccount":"0.5","shortAccount":"0.5",)"
                        R"("timestamp":{}}})",
                        index > 0 ? "," : "", ratio, stamp);
  }
  return body + "]";
}

}  // namespace kestrune::fakes
