#include "hub/liquidation_stream.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "hub/task_group.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/task.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t receipt_ms = 1'700'000'000'000;
// The real time a state wait allows: on a busy machine under the sanitizers a TLS connection to the fake
// server can take longer than the runtime's default ten seconds.
constexpr auto busy_limit = 60s;

std::string frame(std::string_view order) {
  return fmt::format(R"({{"stream":"!forceOrder@arr","data":{{"e":"forceOrder","E":1,"o":{}}}}})", order);
}

TEST(ReadLiquidation, OrdersToRows) {
  struct Case {
    std::string_view name;
    std::string frame;
    std::optional<Liquidation> want;
  };
  const Liquidation row{.symbol = "BTCUSDT", .side = 1, .px = 25000, .qty = 0.5, .ts = 1234};
  const auto with = [&](auto change) {
    Liquidation changed = row;
    change(changed);
    return changed;
  };
  const Case cases[] = {
      {"texts", frame(R"({"s":"BTCUSDT","S":"SELL","ap":"25000","p":"24000","z":"0.5","q":"0.7","T":1234})"), row},
      {"numbers", frame(R"({"s":"BTCUSDT","S":"SELL","ap":25000,"z":0.5,"T":1234})"), row},
      // Unfilled orders carry 0 in the average price and filled quantity: the order's own values stand in.
      {"ap_zero_uses_p", frame(R"({"s":"BTCUSDT","S":"SELL","ap":"0","p":"25000","z":"0.5","T":1234})"), row},
      {"z_zero_uses_q", frame(R"({"s":"BTCUSDT","S":"SELL","ap":25000,"z":0,"q":"0.5","T":1234})"), row},
      {"unreadable_ap_uses_p", frame(R"({"s":"BTCUSDT","S":"SELL","ap":"x","p":25000,"z":0.5,"T":1234})"), row},
      {"ap_not_number_or_text", frame(R"({"s":"BTCUSDT","S":"SELL","ap":[1],"p":25000,"z":0.5,"T":1234})"), row},
      {"at_threshold", frame(R"({"s":"BTCUSDT","S":"SELL","ap":1,"z":1000,"T":1234})"),
       with([](Liquidation& l) { l.px = 1, l.qty = 1000; })},
      {"below_threshold", frame(R"({"s":"BTCUSDT","S":"SELL","ap":0.5,"z":1999,"T":1234})"), std::nullopt},
      {"missing_time_is_receipt", frame(R"({"s":"BTCUSDT","S":"SELL","ap":25000,"z":0.5})"),
       with([](Liquidation& l) { l.ts = receipt_ms; })},
      {"zero_time_is_receipt", frame(R"({"s":"BTCUSDT","S":"SELL","ap":25000,"z":0.5,"T":0})"),
       with([](Liquidation& l) { l.ts = receipt_ms; })},
      {"buy", frame(R"({"s":"BTCUSDT","S":"BUY","ap":25000,"z":0.5,"T":1234})"),
       with([](Liquidation& l) { l.side = 0; })},
      {"lower_case_sell", frame(R"({"s":"BTCUSDT","S":"sell","ap":25000,"z":0.5,"T":1234})"),
       with([](Liquidation& l) { l.side = 0; })},
      {"no_side", frame(R"({"s":"BTCUSDT","ap":25000,"z":0.5,"T":1234})"), with([](Liquidation& l) { l.side = 0; })},
      {"no_symbol", frame(R"({"S":"SELL","ap":25000,"z":0.5,"T":1234})"), std::nullopt},
      {"symbol_not_text", frame(R"({"s":7,"S":"SELL","ap":25000,"z":0.5,"T":1234})"), std::nullopt},
      {"no_price", frame(R"({"s":"BTCUSDT","S":"SELL","z":0.5,"T":1234})"), std::nullopt},
      {"negative_quantity", frame(R"({"s":"BTCUSDT","S":"SELL","ap":25000,"z":-1,"q":-1,"T":1234})"), std::nullopt},
      {"no_order", R"({"stream":"!forceOrder@arr","data":{"e":"forceOrder"}})", std::nullopt},
      {"not_json", "{\"data\":", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(read_liquidation(test.frame, receipt_ms), test.want);
  }
}

std::string order(std::string_view symbol, std::int64_t ts) {
  return frame(fmt::format(R"({{"s":"{}","S":"SELL","ap":"25000","z":"0.5","T":{}}})", symbol, ts));
}

// The stream task on virtual time against the fake server, over a real market store.
class LiquidationRig : public kestrune::testing::VirtualRuntime {
public:
  explicit LiquidationRig(fakes::FakeServerOptions options = {.hosts = {"fstream.binance.com"}})
      : VirtualRuntime(receipt_ms), server_(std::move(options)) {
    net::set_net_overrides(server_.overrides_for({"fstream.binance.com:443"}));
  }
  ~LiquidationRig() {
    auto stopping = net::spawn(executor(), tasks_.stop());
    // A stop that never ended would leave the task's frames to the runtime's destruction.
    EXPECT_TRUE(wait_for([&] { return stopping.is_finished(); }, busy_limit)) << "the stream task did not stop";
    net::set_net_overrides({});
  }
  void start() { tasks_.spawn(run_liquidation_stream(store_, wall())); }

  // Waits until `symbol` holds `count` rows and the task is done with the frame that stored the last: its store
  // job came back (the prune after the insert included) and the task took up its reading, so time moved next
  // is the stream's silence.
  bool stored(const std::string& symbol, std::size_t count) {
    if (!wait_for([&] { return rows(symbol) == count && answered(); }, busy_limit)) {
      return false;
    }
    settle();
    return true;
  }
  fakes::FakeServer& server() { return server_; }
  store::Store& store() { return *store_; }
  std::size_t rows(const std::string& symbol) { return store_->load_liquidations(symbol, 0).size(); }

private:
  kestrune::testing::TempDir dir_;
  std::shared_ptr<store::Store> store_ = store::open_store(dir_ / "tallowmere.db").value();
  fakes::FakeServer server_;
  TaskGroup tasks_{executor()};
};

TEST(LiquidationStream, StoresOrdersAndPrunesAtMostHourly) {
  LiquidationRig rig;
  constexpr std::int64_t too_old = receipt_ms - liquidation_retention_ms - 1;
  rig.store().insert_liquidation(too_old, "OLDUSDT", 1, 25000, 1);
  rig.store().insert_liquidation(receipt_ms - liquidation_retention_ms + 1, "KEPTUSDT", 1, 25000, 1);
  rig.server().on_ws("/market/stream",
                     {.steps = {fakes::ws_send(net::WsFrame::text(order("BTCUSDT", receipt_ms))),
                                fakes::ws_send(net::WsFrame::binary(order("BTCUSDT", receipt_ms))),
                                fakes::ws_send(net::WsFrame::text("not json")),
                                fakes::ws_send(net::WsFrame::text(order("ETHUSDT", receipt_ms)))}});
  rig.start();
  ASSERT_TRUE(rig.stored("ETHUSDT", 1));
  EXPECT_EQ(rig.rows("BTCUSDT"), 1);
  const std::vector<store::LiqRow> want{{.ts = receipt_ms, .px = 25000, .qty = 0.5, .side = true, .usd = 12500}};
  EXPECT_EQ(rig.store().load_liquidations("BTCUSDT", 0), want);
  // The first stored liquidation prunes at once.
  EXPECT_EQ(rig.rows("OLDUSDT"), 0);
  EXPECT_EQ(rig.rows("KEPTUSDT"), 1);
  ASSERT_EQ(rig.server().requests().size(), 1);
  EXPECT_EQ(rig.server().requests()[0].target, "/market/stream?streams=!forceOrder@arr");
}

TEST(LiquidationStream, ASecondPruneWaitsAnHour) {
  LiquidationRig rig;
  // Each connection sends one order, then the peer goes away; the task reconnects 2 s later.
  rig.server().on_ws("/market/stream", {.steps = {fakes::ws_send(net::WsFrame::text(order("BTCUSDT", 0))),
                                                  fakes::ws_drop()}});
  rig.start();
  ASSERT_TRUE(rig.stored("BTCUSDT", 1));
  rig.store().insert_liquidation(1, "OLDUSDT", 1, 25000, 1);
  // The task starts its 2 s wait only once it has read the drop: time moves a second at a time until the
  // next connection's order is in, however late the task came to its wait.
  net::Duration moved{};
  while (rig.rows("BTCUSDT") < 2 && moved < 10s) {
    rig.advance(1s);
    moved += 1s;
    rig.wait_for([&] { return rig.rows("BTCUSDT") == 2 && rig.answered(); }, 500ms);
  }
  ASSERT_EQ(rig.rows("BTCUSDT"), 2);
  // Whatever is stored within the hour of the first prune prunes nothing.
  rig.advance(3600s - moved, 2s);
  rig.settle();
  EXPECT_EQ(rig.rows("OLDUSDT"), 1);
  // The next order stored after the hour does; reconnects may have backed off meanwhile.
  for (int second = 0; second < 120 && rig.rows("OLDUSDT") == 1; ++second) {
    rig.advance(1s);
    rig.wait_for([&] { return rig.rows("OLDUSDT") == 0; }, 50ms);
  }
  EXPECT_EQ(rig.rows("OLDUSDT"), 0);
}

TEST(LiquidationStream, FailedConnectionsWaitLongerUpToAMinute) {
  // A plain server behind a wss:// URL: every TLS handshake fails.
  LiquidationRig rig({.tls = false});
  rig.start();
  ASSERT_TRUE(rig.wait_for([&] { return rig.server().connections() == 1; }, busy_limit));
  for (const auto wait : {2s, 4s, 8s, 16s, 32s, 60s, 60s}) {
    SCOPED_TRACE(wait.count());
    const auto before = rig.server().connections();
    // Lets the failed handshake end before time moves, so the wait starts now.
    rig.settle(300ms);
    rig.advance(wait - 1ms, 500ms);
    rig.settle();
    EXPECT_EQ(rig.server().connections(), before);
    rig.advance(1ms);
    ASSERT_TRUE(rig.wait_for([&] { return rig.server().connections() == before + 1; }, busy_limit));
  }
}

TEST(LiquidationStream, FiveSilentMinutesReconnectAfterTwoSeconds) {
  LiquidationRig rig;
  rig.server().on_ws("/market/stream", {.steps = {fakes::ws_send(net::WsFrame::text(order("BTCUSDT", 0)))}});
  rig.start();
  // A stored order shows the task is reading, past every connection time limit.
  ASSERT_TRUE(rig.stored("BTCUSDT", 1));
  rig.advance(299s);
  rig.settle();
  EXPECT_EQ(rig.server().requests().size(), 1);
  rig.advance(1s);
  rig.advance(2s - 1ms, 2s);
  rig.settle();
  EXPECT_EQ(rig.server().requests().size(), 1);
  rig.advance(1ms);
  EXPECT_TRUE(rig.wait_for([&] { return rig.server().requests().size() == 2; }, busy_limit));
}

}  // namespace
}  // namespace kestrune::hub
