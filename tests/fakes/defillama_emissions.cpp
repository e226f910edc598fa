/*
 * Builds a single JSON text with fmt in which the event times are offsets from the caller's clock,
 * so the items keep their distance from "now" whenever a test runs. Doubled braces come out as
 * literal ones, and each single {} takes the next argument, so the eight times must stay in the
 * order of the placeholders.
 */
#include "fakes/defillama_emissions.hpp"

#include <fmt/format.h>

namespace kestrune::fakes {

std::string defillama_emissions(std::int64_t now_ms) {
  // Integer division drops the milliseconds: 1700000000999 gives 1700000000.
  const std::int64_t now_s = now_ms / 1000;
  constexpr std::int64_t day_s = 86400;
  // The raw literals keep their backslashes, so the second Arbitrum item carries its events as an
  // escaped JSON string. Optimism's "{}.5" makes a fractional timestamp: 1700000000 less 20 days
  // of 86400 seconds is written 1698272000.5.
  return fmt::format(
      R"({{"data":[)"
      R"({{"name":"Arbitrum","gecko_id":"arbitrum","protocolSlug":"arbitrum","circSupply":4000000000,)"
      R"("tokenPrice":[{{"symbol":" arb ","price":0.8}}],"unlockEvents":[)"
      R"({{"timestamp":{},"cliffAllocations":[{{"recipient":"Team","category":"insiders","amount":100}},{{"amount":0}}]}},)"
      R"({{"timestamp":{},"cliffAllocations":[{{"recipient":"Old","category":"insiders","amount":5}}]}},)"
      R"({{"timestamp":{},"linearAllocations":[{{"amount":5}}]}}]}},)"
      R"({{"name":"Arbitrum","protocolSlug":"arbitrum","tokenPrice":[{{"symbol":"ARB","price":0.8}}],)"
      R"("unlockEvents":"[{{\"timestamp\":{},\"cliffAllocations\":[{{\"category\":\"privateSale\",\"amount\":7.5}}]}}]"}},)"
      R"({{"name":"Optimism","protocolSlug":"optimism","tokenPrice":[{{"symbol":"OP","price":1.5}}],)"
      R"("unlockEvents":[{{"timestamp":{}.5,"cliffAllocations":[{{"recipient":"Fund","category":"ecosystem","amount":20}}]}}]}},)"
      R"({{"name":"Blank","protocolSlug":"blank","tokenPrice":[{{"symbol":"  "}}],)"
      R"("unlockEvents":[{{"timestamp":{},"cliffAllocations":[{{"amount":1}}]}}]}},)"
      R"({{"name":"NoSlug","protocolSlug":"","tokenPrice":[{{"symbol":"NS"}}],)"
      R"("unlockEvents":[{{"timestamp":{},"cliffAllocations":[{{"amount":1}}]}}]}},)"
      R"({{"name":"Number","protocolSlug":"number","tokenPrice":[{{"symbol":"NUM"}}],"unlockEvents":5}},)"
      R"({{"name":"Zero","protocolSlug":"zero","tokenPrice":[{{"symbol":"ZERO"}}],)"
      R"("unlockEvents":[{{"timestamp":{},"cliffAllocations":[{{"amount":0}},{{"amount":"3"}}]}}]}})"
      R"(]}})",
      now_s - 2 * day_s, now_s - 401 * day_s, now_s + day_s, now_s + 10 * day_s, now_s - 20 * day_s, now_s, now_s,
      now_s);
}

}  // namespace kestrune::fakes
