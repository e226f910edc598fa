// Binance instrument metadata from the exchange-information answers of both markets.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "types/market_records.hpp"

namespace kestrune::adapters {

// The symbol's steps from "symbols"[..]."filters": LOT_SIZE, PRICE_FILTER, and the larger of "notional" and
// "minNotional" of MIN_NOTIONAL or NOTIONAL; a later filter of a kind overwrites an earlier one. Fails
// with "binance: unknown symbol {}" when the answer does not list the symbol exactly.
std::expected<types::SymbolMeta, std::string> parse_exchange_info(const boost::json::value& answer,
                                                                  const std::string& symbol);

// The last perpetual exchange-information answer, which covers every symbol, kept for ten minutes. The
// mutex is held only to copy or replace it, never across a request.
class ExchangeInfoCache {
public:
  static constexpr std::int64_t max_age_ms = 599999;

  // A copy when one was stored at most max_age_ms before now.
  std::optional<boost::json::value> fresh(std::int64_t now_ms) const;
  void store(boost::json::value answer, std::int64_t now_ms);

private:
  mutable std::mutex mutex_;
  std::optional<boost::json::value> answer_;
  std::int64_t stored_ms_ = 0;
};

}  // namespace kestrune::adapters
