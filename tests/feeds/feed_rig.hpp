// A hub on virtual time whose Binance USD-M hosts and DefiLlama's datasets host are a fake server, for the
// feeds' tasks and commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "hub/hub_rig.hpp"
#include "net/net_overrides.hpp"

namespace kestrune::feeds::testing {

using namespace std::chrono_literals;

class FeedRig {
public:
  FeedRig()
      : fake_({.hosts = {"fapi.binance.com", "fstream.binance.com", "defillama-datasets.llama.fi"}, .lifetime = 300s}) {
    net::set_net_overrides(
        fake_.overrides_for({"fapi.binance.com:443", "fstream.binance.com:443", "defillama-datasets.llama.fi:443"}));
    fake_.on("/fapi/v1/ticker/24hr", fakes::FakeReply{.body = "[]"});
    fake_.on("/fapi/v1/premiumIndex", fakes::FakeReply{.body = "[]"});
    fake_.on("/fapi/v1/exchangeInfo", fakes::FakeReply{.body = R"({"symbols":[]})"});
    fake_.on("/fapi/v1/fundingInfo", fakes::FakeReply{.body = "[]"});
  }
  ~FeedRig() {
    rig_.stop();
    net::set_net_overrides({});
  }

  // Sends host_ports to another fake as well, trusting its CA beside this one's.
  void route(const fakes::FakeServer& other, const std::vector<std::string>& host_ports) {
    auto overrides = *net::current_net_overrides();
    overrides.connect_to.merge(other.overrides_for(host_ports).connect_to);
    overrides.extra_ca_pem += other.ca_pem();
    net::set_net_overrides(std::move(overrides));
  }

  hub::Hub& start() {
    auto options = rig_.options();
    options.limiter.time = std::make_shared<hub::testing::RigLimiterTime>(rig_.wall());
    return rig_.start(std::move(options));
  }

  // The request paths the fake saw, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : fake_.requests()) {
      out.push_back(request.path);
    }
    return out;
  }
  std::size_t count(std::string_view path) const { return fake_.request_count(path); }

  hub::testing::HubRig& rig() { return rig_; }
  fakes::FakeServer& fake() { return fake_; }

private:
  fakes::FakeServer fake_;
  hub::testing::HubRig rig_{hub::testing::silent_streams()};
};

}  // namespace kestrune::feeds::testing
