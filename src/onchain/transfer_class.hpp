// What kind of move a token transfer is (into an exchange, out of it, between exchanges or inside one, between
// private wallets, a mint or a burn), with the small readings of EVM Transfer logs that feed it and the rule
// deciding whether a transfer is large enough to report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "onchain/onchain_cfg.hpp"

namespace kestrune::onchain {

inline constexpr std::string_view zero_address = "0x0000000000000000000000000000000000000000";
inline constexpr std::string_view dead_address = "0x000000000000000000000000000000000000dead";

// The exchange an address belongs to and its wallet's tier ("hot", "cold" or another text).
struct ExchangeSide {
  std::string exchange;
  std::string tier;
  bool operator==(const ExchangeSide&) const = default;
};

// "mint", "burn", "wallet", "deposit", "to_cold", "withdrawal", "ex_to_ex", "to_hot" or "internal". Addresses
// compare exactly: pass EVM ones in lower case.
std::string_view classify_transfer(std::string_view from, std::string_view to, const std::optional<ExchangeSide>& from_side,
                                   const std::optional<ExchangeSide>& to_side);

// The address in a 32-byte topic, "0x" and its last 40 digits in lower case.
std::string topic_to_address(std::string_view topic);
// A hexadecimal quantity as a float; a character that is no digit counts as 0.
double hex_to_f64(std::string_view text);
// The most blocks per log query that a node's error names, as providers word it ("up to a 500 block range",
// "up to a 2K block range", "up to a 10,000 block range"); none when it names none or 0.
std::optional<std::uint64_t> parse_range_limit(std::string_view error);
// Twice the amount for a mint or burn log, so one of those outweighs the ordinary transfers of its transaction.
double transfer_weight(double amount, const boost::json::value& log);

// OnchainCfg::passes with the shares' presence given apart.
bool passes_thresholds(const OnchainCfg& cfg, double usd, bool has_mcap, double pct_mcap, bool has_vol, double pct_vol,
                       std::string_view kind);

}  // namespace kestrune::onchain
