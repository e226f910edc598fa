// A limiter on virtual time whose requests reach a scripted TLS fake under the real venue hosts.
// Gate's host leads to a closed port: a transport failure every time.
#pragma once

#include "fakes/fake_server.hpp"
#include "limits/limiter.hpp"
#include "limits/virtual_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::limits::testing {

inline fakes::FakeReply reply(int status, std::string body = "{}",
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
  return fakes::FakeReply{.status = status, .headers = std::move(headers), .body = std::move(body)};
}

//! Answers with the replies in order, repeating the last one.
inline fakes::FakeResponder scripted(std::vector<fakes::FakeReply> replies) {
  auto turns = std::make_shared<std::pair<std::mutex, std::size_t>>();
  return [turns, replies = std::move(replies)](const net::ServerRequest&) {
    std::lock_guard lock(turns->first);
    return replies[std::min(turns->second++, replies.size() - 1)];
  };
}

class LimiterFakeTest : public ::testing::Test {
protected:
  LimiterFakeTest() {
    auto overrides = fake.overrides_for({"api.bybit.com:443", "fapi.binance.com:443", "api.binance.com:443",
                                         "api.coingecko.com:443"});
    overrides.connect_to["api.gateio.ws:443"] = "127.0.0.1:1";
    net::set_net_overrides(std::move(overrides));
  }
  ~LimiterFakeTest() override { net::set_net_overrides({}); }

  //! A fresh clock and limiter, for one case of a table.
  void restart() {
    time = std::make_shared<VirtualTime>(minute_start_ms);
    limiter = Limiter::create({.time = time}).value();
  }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return run_virtual(context, *time, std::move(work));
  }

  fakes::FakeServer fake{{.hosts = {"api.bybit.com", "fapi.binance.com", "api.binance.com", "api.coingecko.com"}}};
  // The context outlives the limiter: its client completes what is still in flight on it.
  boost::asio::io_context context;
  std::shared_ptr<VirtualTime> time = std::make_shared<VirtualTime>(minute_start_ms);
  std::shared_ptr<Limiter> limiter = Limiter::create({.time = time}).value();
};

}  // namespace kestrune::limits::testing
