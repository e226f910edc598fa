// The trainer's candle clients and replay database against the Binance history fake and the Bitunix fake at
// their real hosts, on virtual time: a download runs as a task, the clock moves only while it is parked on a
// wait of a client (a Bitunix hold, a back-off), and the wall clock that cuts its windows follows that clock.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "bt/db/candle_store.hpp"
#include "bt/db/coverage.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/ingest/candle_clients.hpp"
#include "bt/ingest/fetch_progress.hpp"
#include "fakes/binance_history_fake.hpp"
#include "fakes/bitunix_fake.hpp"
#include "fakes/fake_server.hpp"
#include "net/runtime/task.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::bt::testing {

inline constexpr std::int64_t hour_ms = 3'600'000;
// 2023-11-14 00:00 UTC; the rig's clock starts at 23:00 of the day after unless a test says otherwise.
inline constexpr std::int64_t ingest_day_ms = 1'699'920'000'000;
inline constexpr std::int64_t at(int hours, int minutes = 0) {
  return ingest_day_ms + hours * hour_ms + minutes * minute_ms;
}

using Ingested = std::expected<void, std::string>;

struct IngestRig : kestrune::testing::VirtualRuntime {
  // History of both fakes from `listed_ms` to the clock's start.
  explicit IngestRig(std::int64_t now_ms = at(47), std::int64_t listed_ms = at(0))
      : VirtualRuntime(now_ms), binance(listed_ms, now_ms), bitunix(listed_ms, now_ms) {
    auto overrides = *net::current_net_overrides();
    overrides.connect_to.merge(binance.server().overrides_for({"fapi.binance.com:443", "api.binance.com:443"}).connect_to);
    overrides.extra_ca_pem += binance.server().ca_pem();
    net::set_net_overrides(std::move(overrides));
  }
  ~IngestRig() {
    // In-flight requests end here, before the runtime they complete on goes.
    clients.binance.http->stop();
    clients.bitunix.http->stop();
  }

  // Runs the download to its end, moving the clock a Bitunix hold at a time while it is parked.
  Ingested run(boost::asio::awaitable<Ingested> body) {
    auto task = net::spawn(executor(), std::move(body));
    for (;;) {
      if (!wait_for([&] { return task.is_finished() || parked(); })) {
        task.abort();
        ADD_FAILURE() << "the download neither ended nor parked";
        return std::unexpected(std::string("hung"));
      }
      if (task.is_finished()) {
        break;
      }
      advance(bitunix_answer_hold, bitunix_answer_hold);
    }
    std::lock_guard lock(task.state()->mutex);
    auto taken = task.state()->take();
    return taken ? std::move(*taken) : Ingested(std::unexpected(taken.error()));
  }

  bool parked() {
    return clock().sleepers() + clients.binance.permits.waiting() + clients.bitunix.permits.waiting() > 0;
  }

  FetchProgressTarget target(std::string label = "Loading candles") {
    return {.sink = [this](const FetchProgress& progress) { events.push_back(progress); }, .label = std::move(label)};
  }

  // Requests of every path of both fakes so far.
  std::size_t sent() { return binance.server().requests().size() + bitunix.sent(); }
  // The query values `name` of the requests to `path`, in order.
  std::vector<std::string> query_values(const fakes::FakeServer& server, std::string_view path,
                                        std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
      if (request.path == path) {
        out.push_back(fakes::query_value(request, name).value_or("none"));
      }
    }
    return out;
  }

  std::vector<Candle> stored(std::string_view symbol, std::string_view source, std::int64_t from, std::int64_t to) {
    return db.step([&](db::Connection& conn) { return db::load_1m_candles(conn, symbol, source, from, to).value(); });
  }
  std::vector<db::TimeRange> coverage(std::string_view symbol, std::string_view key) {
    return db.step([&](db::Connection& conn) { return db::load_coverage(conn, symbol, key).value(); });
  }
  void cover(std::string_view symbol, std::string_view key, std::int64_t start, std::int64_t end) {
    db.step([&](db::Connection& conn) { ASSERT_TRUE(db::add_coverage(conn, symbol, key, start, end)); });
  }
  // Every insert into `table` whose `column` is at least `from` fails with "injected fault".
  void fail_inserts_from(const std::string& table, const std::string& column, std::int64_t from) {
    db.step([&](db::Connection& conn) {
      conn.db().exec("CREATE TEMP TRIGGER fault_" + table + " BEFORE INSERT ON main." + table + " WHEN NEW." +
                     column + " >= " + std::to_string(from) + " BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
    });
  }

  fakes::BinanceHistoryFake binance;
  fakes::BitunixFake bitunix;
  kestrune::testing::TempDir dir;
  std::shared_ptr<db::LockedConnection> shared_db =
      std::make_shared<db::LockedConnection>(db::open(dir / "replay.sqlite").value());
  db::LockedConnection& db = *shared_db;
  CandleClients clients{.binance = binance_http_client().value(), .bitunix = bitunix_http_client().value()};
  std::vector<FetchProgress> events;
};

}  // namespace kestrune::bt::testing
