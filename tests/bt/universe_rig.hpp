// The universe loaders on virtual time against the fakes under their real hosts: Binance's exchange information,
// Bitunix's trading pairs and CoinGecko's ranking, with a fresh replay database behind the trainer's lock. Time
// moves only while every request of a call has its answer, so a call crosses UTC midnight when the test says.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bt/binance/binance_client.hpp"
#include "bt/bitunix/bitunix_client.hpp"
#include "bt/coingecko_rig.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/db/settings.hpp"
#include "fakes/binance_history_fake.hpp"
#include "fakes/bitunix_fake.hpp"
#include "fakes/coin_sources_fake.hpp"
#include "net/net_overrides.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::bt::testing {

inline constexpr std::int64_t universe_start_ms = 1'767'222'000'000;  // 2025-12-31 23:00 UTC
inline constexpr std::string_view universe_today = "2025-12-31";

// One exchange-information element of a trading USDT perpetual.
inline std::string perp_element(std::string_view symbol, std::string_view base, std::string_view onboard = "1") {
  return fmt::format(R"({{"symbol":"{}","baseAsset":"{}","status":"TRADING","contractType":"PERPETUAL",)"
                     R"("quoteAsset":"USDT","onboardDate":{}}})",
                     symbol, base, onboard);
}

inline std::string exchange_info(const std::vector<std::string>& elements) {
  std::string joined;
  for (const auto& element : elements) {
    joined += (joined.empty() ? "" : ",") + element;
  }
  return R"({"symbols":[)" + joined + "]}";
}

// Bitunix's answer envelope around a pair list.
inline std::string bitunix_pairs_answer(std::string_view pairs) {
  return fmt::format(R"({{"code":0,"msg":"Success","data":{}}})", pairs);
}

inline db::Connection open_replay_db(const kestrune::testing::TempDir& dir) {
  auto opened = db::open(dir / "replay.sqlite");
  if (!opened) {
    throw std::runtime_error(opened.error());
  }
  return std::move(*opened);
}

class UniverseRig : public kestrune::testing::VirtualRuntime {
public:
  UniverseRig() : VirtualRuntime(universe_start_ms) {
    auto overrides = binance.server().overrides_for({"fapi.binance.com:443", "api.binance.com:443"});
    const auto bitunix_route = bitunix.server().overrides_for({"fapi.bitunix.com:443"});
    auto coingecko_route = coingecko.overrides();
    std::erase_if(coingecko_route.connect_to, [](const auto& row) { return row.first != "api.coingecko.com:443"; });
    overrides.connect_to.insert(bitunix_route.connect_to.begin(), bitunix_route.connect_to.end());
    overrides.connect_to.insert(coingecko_route.connect_to.begin(), coingecko_route.connect_to.end());
    overrides.extra_ca_pem += bitunix_route.extra_ca_pem + coingecko_route.extra_ca_pem;
    overrides.refuse_unmapped = true;
    net::set_net_overrides(std::move(overrides));
  }
  ~UniverseRig() {
    binance_client.http->stop();
    bitunix_client.http->stop();
    net::set_net_overrides({});
  }

  // The call's answer, moving time a second at a time whenever the call sleeps (a retry's back-off).
  template <typename T>
  T run(boost::asio::awaitable<T> call) {
    auto started = start_call(std::move(call));
    for (int step = 0; step < 600 && !started.done(); ++step) {
      if (!wait_for([&] { return started.done() || clock().sleepers() > 0; })) {
        break;
      }
      if (!started.done()) {
        advance(std::chrono::seconds(1), std::chrono::seconds(1));
      }
    }
    EXPECT_TRUE(started.done()) << "the call did not end";
    return started.done() ? **started.answer : T(std::unexpected(std::string("never answered")));
  }

  std::optional<boost::json::value> setting(std::string_view key) {
    return db.step([&](db::Connection& conn) { return db::get_setting(conn, key); }).value();
  }
  void store(std::string_view key, std::string_view json) {
    ASSERT_TRUE(db.step([&](db::Connection& conn) { return db::set_setting(conn, key, boost::json::parse(json)); }));
  }
  // Every request any fake took.
  std::size_t sent() const { return binance.server().requests().size() + bitunix.sent() + coingecko.total(); }

  fakes::BinanceHistoryFake binance{universe_start_ms - 86'400'000, universe_start_ms};
  fakes::BitunixFake bitunix{universe_start_ms - 86'400'000, universe_start_ms};
  fakes::CoinSourcesFake coingecko;
  BinanceClient binance_client = binance_http_client().value();
  BitunixClient bitunix_client = bitunix_http_client().value();
  kestrune::testing::TempDir dir;
  db::LockedConnection db{open_replay_db(dir)};

private:
  template <typename T>
  Started<T> start_call(boost::asio::awaitable<T> call) {
    auto answer = std::make_shared<std::optional<T>>();
    auto task = net::spawn(executor(), keep_answer(std::move(call), answer));
    return {std::move(task), std::move(answer)};
  }
};

}  // namespace kestrune::bt::testing
