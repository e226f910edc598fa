/*
 * Reduces a batch of Transfer logs to candidates, and prices and grades amounts.
 * collect_candidates keeps one leg for each transaction and token; value_transfer scales a raw
 * amount to whole tokens and leaves the pricing to value_amount. The TransferValue that comes out
 * is what is_implausible and transfer_severity read. A share that cannot be worked out stays empty
 * instead of becoming 0.
 */
#include "onchain/transfer_value.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <boost/json/array.hpp>

#include "net/ascii.hpp"
#include "onchain/transfer_class.hpp"
#include "types/checked_math.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::size_t transfer_topics = 3;
constexpr double implausible_pct_mcap = 50;
constexpr double high_pct_mcap = 2;
constexpr double high_pct_vol = 20;
constexpr double medium_pct_mcap = 0.75;
constexpr double medium_pct_vol = 7;
constexpr std::int64_t ms_per_second = 1000;

std::string text_member(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

}  // namespace

// The map gives each transaction and token its index, which serves both out and weights; the two
// vectors must grow together.
std::vector<TransferCandidate> collect_candidates(std::span<const boost::json::value> logs) {
  std::vector<TransferCandidate> out;
  std::vector<double> weights;
  std::map<std::pair<std::string, std::string>, std::size_t> seen;
  for (const auto& value : logs) {
    const auto* log = value.if_object();
    if (log == nullptr) {
      continue;
    }
    // Only a boolean true drops the log; another type under this key is ignored.
    if (const auto* removed = log->if_contains("removed"); removed != nullptr && removed->is_bool() && removed->get_bool()) {
      continue;
    }
    const auto* topics = log->if_contains("topics");
    if (topics == nullptr || !topics->is_array() || topics->get_array().size() < transfer_topics) {
      continue;
    }
    auto tx = text_member(*log, "transactionHash");
    auto token = net::lower_ascii(text_member(*log, "address"));
    const auto* data = log->if_contains("data");
    // A log without readable data still becomes a candidate, with an amount of 0.
    const double raw = hex_to_f64(data != nullptr && data->is_string() ? std::string_view(data->get_string()) : "0x0");
    auto key = std::pair(tx, token);
    if (const auto found = seen.find(key); found != seen.end()) {
      // An ordinary leg of 100 followed by a mint of 60 compares 100 with 120, so the mint
      // replaces it. The stored amount is the raw 60, not the doubled weight. On a tie the earlier
      // leg stays.
      if (const double weight = transfer_weight(raw, value); weight > weights[found->second]) {
        weights[found->second] = weight;
        out[found->second].raw_amount = raw;
        out[found->second].log = *log;
      }
      continue;
    }
    // The index is taken before the push, when out.size() is the place the new candidate will get.
    seen.emplace(std::move(key), out.size());
    weights.push_back(transfer_weight(raw, value));
    out.push_back({std::move(tx), std::move(token), raw, *log});
  }
  return out;
}

TransferValue value_transfer(const OnchainToken& token, const LiveQuotes& live, double raw_amount) {
  // With 6 decimals a raw 2500000 is 2.5 tokens.
  return value_amount(token, live, raw_amount / std::pow(10.0, token.decimals));
}

TransferValue value_amount(const OnchainToken& token, const LiveQuotes& live, double amount) {
  TransferValue value;
  value.amount = amount;
  const auto quote = live.find(token.symbol);
  const double live_vol = quote != live.end() ? quote->second.vol24 : 0;
  // A quote may cover several tokens: 0.02 with a multiplier of 1000 is 0.00002 a token. A board
  // price of 0 falls back to the token's own.
  const double price = quote != live.end() && quote->second.price > 0 ? quote->second.price / token.mult : token.price;
  value.usd = price * value.amount;
  // Without a positive market cap there is no share. 50,000 dollars against a cap of 10,000,000
  // gives 0.5, so shares are in percent.
  if (token.mcap > 0) {
    value.pct_mcap = value.usd / token.mcap * 100;
  }
  if (const double vol = token.vol24 > 0 ? token.vol24 : live_vol; vol > 0) {
    value.pct_vol = value.usd / vol * 100;
  }
  return value;
}

double report_floor(const OnchainCfg& cfg) {
  double floor = cfg.min_usd;
  // A big_usd of 0 must be skipped, or it would pull the floor down to 0. Likewise small_usd
  // counts only while its share rule is on.
  if (cfg.big_usd > 0) {
    floor = std::min(floor, cfg.big_usd);
  }
  if (cfg.small_pct_mcap > 0) {
    floor = std::min(floor, cfg.small_usd);
  }
  return floor;
}

// Exactly 50 percent still passes, and an unknown market cap is never implausible.
bool is_implausible(const TransferValue& value) { return value.pct_mcap && *value.pct_mcap > implausible_pct_mcap; }

std::string_view transfer_severity(const TransferValue& value) {
  const double pct_mcap = value.pct_mcap.value_or(0);
  const double pct_vol = value.pct_vol.value_or(0);
  // One share is enough, and the bounds are inclusive: 1 percent of market cap with 3 percent of
  // volume misses both high bounds and is "medium".
  if (pct_mcap >= high_pct_mcap || pct_vol >= high_pct_vol) {
    return "high";
  }
  if (pct_vol >= medium_pct_vol || pct_mcap >= medium_pct_mcap) {
    return "medium";
  }
  return "minor";
}

std::int64_t transfer_time(const boost::json::object& log, std::int64_t now_ms) {
  const auto* stamp = log.if_contains("blockTimestamp");
  if (stamp == nullptr || !stamp->is_string()) {
    return now_ms;
  }
  // "0x3e8" is 1000 seconds, so 1000000 ms. Both steps saturate, so a huge stamp stops at the
  // limit instead of wrapping to a wrong time.
  const auto seconds = types::saturating_cast<std::int64_t>(hex_to_f64(stamp->get_string()));
  const auto ts = types::sat_mul(seconds, ms_per_second);
  return ts > 0 ? ts : now_ms;
}

}  // namespace kestrune::onchain
