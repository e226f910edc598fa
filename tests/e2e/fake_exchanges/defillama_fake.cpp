#include "defillama_fake.hpp"

#include <fmt/format.h>

namespace kestrune::e2e {
namespace {

constexpr std::int64_t day_s = 86'400;

std::string cliff(std::int64_t ts_s, std::string_view allocations) {
  return fmt::format(R"({{"timestamp":{},"cliffAllocations":[{}]}})", ts_s, allocations);
}

std::string alloc(std::string_view recipient, std::string_view category, std::int64_t amount) {
  return fmt::format(R"({{"recipient":"{}","category":"{}","amount":{}}})", recipient, category, amount);
}

std::string emissions(std::int64_t now_ms) {
  const auto now_s = now_ms / 1000;
  // 2.4M of 120M ETH: 2 % of the supply, five recipients, insiders first.
  const auto next = cliff(now_s + 5 * day_s, alloc("Team", "insiders", 1'000'000) + "," + alloc("Seed investors", "privateSale", 600'000) + "," +
                                                 alloc("Ecosystem fund", "ecosystem", 400'000) + "," + alloc("Airdrop", "airdrop", 250'000) + "," +
                                                 alloc("Stakers", "staking", 150'000));
  const auto later = cliff(now_s + 40 * day_s, alloc("Ecosystem fund", "ecosystem", 100'000));
  const auto last = cliff(now_s - 20 * day_s, alloc("Team", "insiders", 900'000) + "," + alloc("Treasury", "noncirculating", 300'000));
  const auto earlier = cliff(now_s - 50 * day_s, alloc("Seed investors", "privateSale", 600'000));
  const auto arbitrum = cliff(now_s + 3 * day_s, alloc("Team", "insiders", 56'000'000) + "," + alloc("Investors", "privateSale", 36'000'000));
  return fmt::format(
      R"({{"data":[)"
      R"({{"name":"Ethereum","gecko_id":"ethereum","protocolSlug":"ethereum","circSupply":120000000,)"
      R"("tokenPrice":[{{"symbol":"ETH","price":3000}}],"unlockEvents":[{},{},{},{}]}},)"
      R"({{"name":"Arbitrum","gecko_id":"arbitrum","protocolSlug":"arbitrum","circSupply":4000000000,)"
      R"("tokenPrice":[{{"symbol":"ARB","price":0.8}}],"unlockEvents":[{}]}})"
      R"(]}})",
      earlier, last, next, later, arbitrum);
}

}  // namespace

std::optional<std::string> defillama_rest(const RestAsk& ask) {
  if (ask.path == "/emissionsIndex") {
    return emissions(ask.now_ms);
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
