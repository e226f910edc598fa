// The rig of the fake exchanges' tests: the fakes started on loopback with the program's endpoints sent to
// them, the venues' adapters reading them, and the log of what the fakes streamed read back as trades.
#pragma once

#include <filesystem>
#include <sstream>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_market_feed.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_unlock_series.hpp"
#include "adapters/venue_registry.hpp"
#include "e2e/fake_exchanges/fake_candles.hpp"
#include "e2e/fake_exchanges/fake_exchanges.hpp"
#include "e2e/fake_exchanges/fake_symbols.hpp"
#include "e2e/fake_exchanges/stream_session.hpp"
#include "feeds/flush_sweep.hpp"
#include "limits/limiter_rest.hpp"
#include "net/endpoints.hpp"
#include "net/http_client.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/join_all.hpp"
#include "net/runtime/task.hpp"
#include "net/use_tuple.hpp"
#include "net/ws_client.hpp"
#include "readers/trade_id.hpp"
#include "support/run_co.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_stream.hpp"
#include "types/clock.hpp"
#include "unlocks/emissions.hpp"

namespace kestrune::types {

// Failures show trades readably.
inline void PrintTo(const Trade& trade, std::ostream* out) {
  *out << fmt::format("{{{} px={} sz={} ts={} id={} side={}}}", trade.symbol, trade.px, trade.sz, trade.ts, trade.id,
                      trade.side);
}

}  // namespace kestrune::types

namespace kestrune::e2e {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using types::Trade;
using types::VenueId;

constexpr std::int64_t trades_per_stream = 12;
inline const std::vector<std::string> watched{"BTCUSDT", "ETHUSDT"};

// How the program keeps a venue's trade ids: as numbers, hashed from texts, or not at all.
enum class IdForm { number, text_hash, none };

// What a venue's trade message holds: one trade, or a list of them.
enum class Frame { one_trade, listed };

// One HTTP request to the fakes and what its answer holds.
struct HttpCase {
  std::string_view name;
  std::string method;
  std::string url;
  int status;
  std::string_view body_part;
  std::string request_body = {};
};

struct StreamCase {
  std::string_view name;
  VenueId venue;
  bool spot;
  IdForm id;
  Frame frame;
};

// Every market the program streams.
inline const StreamCase stream_cases[] = {
    {"binance_perp", VenueId::binance, false, IdForm::number, Frame::one_trade},
    {"binance_spot", VenueId::binance, true, IdForm::number, Frame::one_trade},
    {"bybit_perp", VenueId::bybit, false, IdForm::text_hash, Frame::listed},
    {"bybit_spot", VenueId::bybit, true, IdForm::text_hash, Frame::listed},
    {"okx_perp", VenueId::okx, false, IdForm::number, Frame::listed},
    {"okx_spot", VenueId::okx, true, IdForm::number, Frame::listed},
    {"bitget_perp", VenueId::bitget, false, IdForm::number, Frame::listed},
    {"bitget_spot", VenueId::bitget, true, IdForm::number, Frame::listed},
    {"gate_perp", VenueId::gate, false, IdForm::number, Frame::listed},
    {"gate_spot", VenueId::gate, true, IdForm::number, Frame::one_trade},
    {"mexc_perp", VenueId::mexc, false, IdForm::none, Frame::one_trade},
    {"htx_perp", VenueId::htx, false, IdForm::number, Frame::listed},
    {"htx_spot", VenueId::htx, true, IdForm::number, Frame::listed},
    {"kucoin_perp", VenueId::kucoin, false, IdForm::text_hash, Frame::one_trade},
    {"kucoin_spot", VenueId::kucoin, true, IdForm::number, Frame::one_trade},
};

struct Collected {
  std::vector<Trade> trades;
  bool ended = false;  // the session ended before `want` trades came
};

// The status line and body of a plain HTTP request to the control port, sent and read to the end at once:
// a session reading meanwhile on the same thread only waits a moment.
inline std::string control_request(std::uint16_t port, std::string_view method, std::string_view target) {
  asio::ip::tcp::iostream stream("127.0.0.1", std::to_string(port));
  stream << fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", method,
                        target)
         << std::flush;
  return {std::istreambuf_iterator<char>(stream), {}};
}

// Control requests to POST while a session runs, each once that many trades have come.
struct FaultPlan {
  std::uint16_t control_port = 0;
  std::vector<std::pair<std::size_t, std::string>> posts;
};

// Reads one live session of the adapter until `want` trades came or the session ended.
inline asio::awaitable<Collected> collect(std::shared_ptr<adapters::Venue> venue, bool spot, std::size_t want,
                                   FaultPlan plan = {}) {
  auto [sender, receiver] = net::channel<types::TradeBatch>(testing::test_ingest_room);
  adapters::StreamSink sink(std::move(sender), [] {});
  auto session = net::spawn(co_await asio::this_coro::executor, venue->stream(spot, watched, std::move(sink)));
  Collected collected;
  while (collected.trades.size() < want) {
    auto batch = co_await receiver.recv();
    if (!batch) {
      collected.ended = true;
      break;
    }
    for (const auto& trade : *batch) {
      collected.trades.push_back(trade);
      for (const auto& [after, target] : plan.posts) {
        if (after == collected.trades.size()) {
          EXPECT_TRUE(control_request(plan.control_port, "POST", target).starts_with("HTTP/1.1 200")) << target;
        }
      }
    }
  }
  session.abort();
  (void)co_await session.join();
  co_return collected;
}

// A number member of a log line, read exactly: Boost.JSON 1.81 reads doubles only to within a few ulps, and
// the log holds the sizes the program computes, to the last bit.
inline double exact_number(std::string_view line, std::string_view key) {
  const auto name = fmt::format("\"{}\":", key);
  const auto start = line.find(name) + name.size();
  double value = 0;
  std::from_chars(line.data() + start, line.data() + line.size(), value);
  return value;
}

// Which lines of the log: every trade, only those sent, or only those a gap kept from the stream.
enum class Logged { all, sent, gap };

// The trades of the log as the program must have read them, for one venue's market.
inline std::vector<Trade> logged_trades(const std::filesystem::path& log, const StreamCase& test, Logged which = Logged::all) {
  std::vector<Trade> trades;
  std::istringstream lines(testing::read_text(log));
  for (std::string line; std::getline(lines, line);) {
    const auto row = boost::json::parse(line).as_object();
    if (row.at("venue").as_string() != types::venue_name(test.venue) ||
        row.at("market").as_string() != types::market_text(test.spot)) {
      continue;
    }
    const bool gap = row.contains("gap");
    if ((which == Logged::sent && gap) || (which == Logged::gap && !gap)) {
      continue;
    }
    const std::string id(row.at("id").as_string());
    trades.push_back({.symbol = std::string(row.at("symbol").as_string()),
                      .px = exact_number(line, "price"),
                      .sz = exact_number(line, "qty"),
                      .ts = row.at("time_ms").as_int64(),
                      .id = test.id == IdForm::number      ? std::stoll(id)
                            : test.id == IdForm::text_hash ? readers::text_trade_id(id)
                                                           : 0,
                      .spot = test.spot,
                      .side = static_cast<std::uint8_t>(row.at("is_buyer_maker").as_bool() ? 1 : 0),
                      .venue = test.venue});
  }
  return trades;
}

// Each symbol's trades in arrival order: the two symbols of one connection interleave freely.
inline std::map<std::string, std::vector<Trade>> by_symbol(const std::vector<Trade>& trades) {
  std::map<std::string, std::vector<Trade>> split;
  for (const auto& trade : trades) {
    split[trade.symbol].push_back(trade);
  }
  return split;
}

// The trades in one order whatever order they came in: a history lists trades of one millisecond in any.
inline std::vector<Trade> sorted(std::vector<Trade> trades) {
  std::ranges::sort(trades, [](const Trade& a, const Trade& b) {
    return std::tie(a.symbol, a.ts, a.id, a.px, a.sz, a.side) < std::tie(b.symbol, b.ts, b.id, b.px, b.sz, b.side);
  });
  return trades;
}

class FakeExchangesTest : public ::testing::Test {
protected:
  void SetUp() override { start(trades_per_stream, 2ms); }
  void TearDown() override { net::set_net_overrides({}); }

  void start(std::int64_t trades, std::chrono::milliseconds interval, std::int64_t rate = 0, std::int64_t bybit_oi_ago_h = 0) {
    trades_ = trades;
    auto started = FakeExchanges::start({.dir = dir_.path(),
                                         .trades = trades,
                                         .interval = interval,
                                         .rate = rate,
                                         .seed = 7,
                                         .bybit_oi_ago_h = bybit_oi_ago_h,
                                         .threads = 2});
    ASSERT_TRUE(started) << started.error();
    fakes_ = std::move(*started);
    auto overrides = net::read_net_overrides_file(dir_ / "net_overrides.json");
    ASSERT_TRUE(overrides) << overrides.error();
    net::set_net_overrides(std::move(*overrides));
    venues_ =
        adapters::venue_registry(std::make_shared<limits::LimiterRest>(limits::Limiter::create().value()));
  }

  template <typename T>
  T run(asio::awaitable<T> body) {
    return testing::run_co(context_, std::move(body), 20s);
  }

  std::string control_url(std::string_view target) const {
    return fmt::format("http://127.0.0.1:{}{}", fakes_->control_port(), target);
  }

  // Each request in turn gets its status and a body holding its part; a refusal says when to come back.
  void expect_answers(std::span<const HttpCase> cases) {
    for (const auto& test : cases) {
      SCOPED_TRACE(test.name);
      net::HttpRequest request{.method = test.method, .url = test.url};
      if (!test.request_body.empty()) {
        request.headers = {{"Content-Type", "application/json"}};
        request.body = test.request_body;
      }
      const auto answer = run(http_->send(std::move(request)));
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->status, test.status);
      EXPECT_NE(answer->body.find(test.body_part), std::string::npos) << answer->body;
      if (test.status == 429 || test.status == 418) {
        EXPECT_EQ(answer->header("retry-after"), "1");
      }
    }
  }

  // Both symbols' whole scripts were sent, and the program read exactly those trades.
  void expect_logged(const StreamCase& test, const std::vector<Trade>& got) {
    ASSERT_TRUE(fakes_->wait_sent(test.venue, test.spot, trades_ * 2, 60s));
    const auto want = logged_trades(dir_ / "streamed_trades.jsonl", test);
    EXPECT_EQ(by_symbol(got), by_symbol(want));
    EXPECT_EQ(want.size(), static_cast<std::size_t>(trades_ * 2));
  }

  testing::TempDir dir_;
  std::int64_t trades_ = 0;
  asio::io_context context_;
  std::unique_ptr<FakeExchanges> fakes_;
  adapters::VenueList venues_;
  std::optional<net::HttpClient> http_{net::HttpClient::create().value()};
};

}  // namespace kestrune::e2e
