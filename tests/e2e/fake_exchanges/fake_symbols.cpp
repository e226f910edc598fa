#include "fake_symbols.hpp"

#include <fmt/format.h>

namespace kestrune::e2e {
namespace {

std::uint64_t mix(std::uint64_t value) {
  // splitmix64's finaliser: neighbouring inputs give unrelated outputs.
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

std::uint64_t stream_hash(const StreamKey& key) {
  std::uint64_t hash = mix(static_cast<std::uint64_t>(key.venue) * 2 + (key.spot ? 1 : 0));
  for (const char c : key.symbol) {
    hash = mix(hash ^ static_cast<unsigned char>(c));
  }
  return hash;
}

}  // namespace

const FakeSymbol* find_fake_symbol(std::string_view symbol) {
  for (const auto& fake : fake_symbols) {
    if (fake.symbol == symbol) {
      return &fake;
    }
  }
  return nullptr;
}

ScriptedTrade scripted_trade(std::uint64_t seed, const StreamKey& key, std::int64_t index) {
  const auto* symbol = find_fake_symbol(key.symbol);
  const std::int64_t base = symbol == nullptr ? 1000 : symbol->base_ticks;
  const std::uint64_t draw = mix(mix(seed ^ stream_hash(key)) ^ static_cast<std::uint64_t>(index));
  const auto offset = static_cast<std::int64_t>(draw % (2 * max_tick_offset + 1)) - max_tick_offset;
  return {.id = first_trade_id + index,
          .price_ticks = base + offset,
          .lots = 1 + static_cast<std::int64_t>((draw >> 20) % max_lots),
          .buyer_maker = ((draw >> 40) & 1U) != 0};
}

std::string decimal_text(std::int64_t units, int decimals) {
  if (decimals <= 0) {
    return fmt::format("{}", units);
  }
  std::int64_t scale = 1;
  for (int digit = 0; digit < decimals; ++digit) {
    scale *= 10;
  }
  return fmt::format("{}.{:0{}}", units / scale, units % scale, decimals);
}

}  // namespace kestrune::e2e

namespace kestrune::e2e {

std::string base_price_text(const FakeSymbol& symbol) {
  return decimal_text(symbol.base_ticks, symbol.price_decimals);
}

std::int64_t next_funding_ms(std::int64_t now_ms) {
  constexpr std::int64_t funding_period_ms = 8 * 3'600'000;
  return (now_ms / funding_period_ms + 1) * funding_period_ms;
}

std::string_view base_asset(const FakeSymbol& symbol) {
  constexpr std::string_view quote = "USDT";
  return symbol.symbol.substr(0, symbol.symbol.size() - quote.size());
}

}  // namespace kestrune::e2e
