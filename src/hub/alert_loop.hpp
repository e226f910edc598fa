// The hub's side of the user alerts: the market as the periodic pass reads it, and the alert task that runs
// the pass every 2 s after the emitter is installed.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "alerts/alert_market.hpp"

namespace kestrune::hub {

class Hub;

using namespace std::chrono_literals;
// From the end of one pass to the start of the next.
inline constexpr auto alert_period = 2s;

class HubAlertMarket final : public alerts::AlertMarket {
public:
  // The hub must outlive the view.
  explicit HubAlertMarket(const Hub& hub) : hub_(hub) {}
  bool holds(const std::string& symbol) const override;
  bool read_flow(const std::string& symbol,
                 const std::function<void(const aggregate::FlowState&)>& read) const override;
  std::int64_t session_off_ms() const override;
  std::vector<alerts::FundingReading> funding_with_oi(const std::string& symbol) const override;

private:
  const Hub& hub_;
};

// Installs the hub's emitter, then runs a pass every alert_period, for the life of the hub.
boost::asio::awaitable<void> alert_loop(std::shared_ptr<Hub> hub);

}  // namespace kestrune::hub
