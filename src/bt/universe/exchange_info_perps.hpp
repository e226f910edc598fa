// The trainer's perpetual list out of Binance's USD-M exchange information: the contracts that trade, are
// perpetual and are quoted in USDT, in byte order of their symbols.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/universe/universe_records.hpp"

namespace kestrune::bt {

// "bad exchangeInfo" unless `body` is an object whose "symbols" is an array. An element is kept when it is an
// object with "status" "TRADING", "contractType" "PERPETUAL", "quoteAsset" "USDT" (exact texts), a text
// "baseAsset" and a "symbol" of capitals and digits; "onboardDate" is its listing when it is a JSON integer in
// the signed 64-bit range, otherwise 0. The others are skipped without a word.
std::expected<std::vector<Perp>, std::string> perps_from_exchange_info(const boost::json::value& body);

}  // namespace kestrune::bt
