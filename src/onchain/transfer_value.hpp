// The pure steps of turning Transfer logs into alerts: one candidate per transaction and token, its value in
// dollars with its shares of market cap and daily volume, the floor below which nothing is looked up, and the
// severity grade.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "onchain/onchain_cfg.hpp"
#include "onchain/onchain_token.hpp"

namespace kestrune::onchain {

struct TransferCandidate {
  std::string tx;
  std::string token;  // the contract, lower case
  double raw_amount = 0;
  boost::json::object log;
};

// Logs that are removed or have fewer than three topics are left out. Of the legs of one transaction and token,
// the first with the highest weight stays (a mint or burn counts double); candidates keep first-seen order.
std::vector<TransferCandidate> collect_candidates(std::span<const boost::json::value> logs);

// A futures symbol's last price and 24-hour quote volume on the board.
struct LiveQuote {
  double price = 0;
  double vol24 = 0;
};
using LiveQuotes = std::unordered_map<std::string, LiveQuote>;

struct TransferValue {
  double amount = 0;  // whole tokens
  double usd = 0;
  std::optional<double> pct_mcap;
  std::optional<double> pct_vol;
  bool operator==(const TransferValue&) const = default;
};

// The board's price over the multiplier when there is one, else CoinGecko's; the coin's volume when known,
// else the board's.
TransferValue value_transfer(const OnchainToken& token, const LiveQuotes& live, double raw_amount);
// The same for an amount already in whole tokens.
TransferValue value_amount(const OnchainToken& token, const LiveQuotes& live, double amount);

// The least value any rule can report; smaller transfers cost no look-up.
double report_floor(const OnchainCfg& cfg);
// More than half the market cap in one transfer is a wrong price or supply, not a whale.
bool is_implausible(const TransferValue& value);

// "high", "medium" or "minor" from the shares alone (unknown counts as 0).
std::string_view transfer_severity(const TransferValue& value);

// A log's "blockTimestamp" in ms, or now_ms when it has none or none above 0.
std::int64_t transfer_time(const boost::json::object& log, std::int64_t now_ms);

}  // namespace kestrune::onchain
