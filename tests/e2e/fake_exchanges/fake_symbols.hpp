// The instruments the fake exchanges list and stream, and the scripted trades of one stream: every number
// follows from the seed, the stream and the trade's place in it, so a reconnect resumes the same script.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "types/venue.hpp"

namespace kestrune::e2e {

struct FakeSymbol {
  std::string_view symbol;
  std::int64_t base_ticks;  // the price the script moves around, in ticks
  int price_decimals;       // one tick is 10^-price_decimals
  int lot_decimals;         // one lot is 10^-lot_decimals of the base asset
};

inline constexpr std::array fake_symbols{
    FakeSymbol{"BTCUSDT", 600'000, 1, 3},
    FakeSymbol{"ETHUSDT", 300'000, 2, 2},
};

const FakeSymbol* find_fake_symbol(std::string_view symbol);

// One stream of the script: a venue's market and a symbol.
struct StreamKey {
  types::VenueId venue = types::VenueId::binance;
  bool spot = false;
  std::string symbol;
  auto operator<=>(const StreamKey&) const = default;
};

struct ScriptedTrade {
  std::int64_t id = 0;
  std::int64_t price_ticks = 0;
  std::int64_t lots = 0;  // 1 to max_lots; on a contract market, contracts
  bool buyer_maker = false;
};

inline constexpr std::int64_t max_lots = 50;
inline constexpr std::int64_t max_tick_offset = 1000;  // prices stay within this many ticks of the base
// The id of a stream's first trade; the trade at index i has the id first_trade_id + i. Far from 0, so no
// venue reads it as "no id".
inline constexpr std::int64_t first_trade_id = 1'000'000'001;

ScriptedTrade scripted_trade(std::uint64_t seed, const StreamKey& key, std::int64_t index);

// "60000.5" for 600005 at one decimal; "0.007" for 7 at three.
std::string decimal_text(std::int64_t units, int decimals);

}  // namespace kestrune::e2e

namespace kestrune::e2e {

// The symbol's base price as a decimal text, for tickers, marks and indexes.
std::string base_price_text(const FakeSymbol& symbol);

// The next funding time on the 8-hour UTC grid after now_ms.
std::int64_t next_funding_ms(std::int64_t now_ms);

// The symbol's base asset: BTC of BTCUSDT.
std::string_view base_asset(const FakeSymbol& symbol);

// row(symbol) for each fake symbol the venue names `asked` (name_of gives the venue's name), or for every one
// when `asked` is empty, joined with commas; an empty row is left out.
template <typename NameOf, typename Row>
std::string rows_named(std::string_view asked, NameOf name_of, Row row) {
  std::string rows;
  for (const auto& symbol : fake_symbols) {
    if (!asked.empty() && asked != name_of(symbol)) {
      continue;
    }
    const std::string text = row(symbol);
    if (!text.empty()) {
      rows += rows.empty() ? "" : ",";
      rows += text;
    }
  }
  return rows;
}

// rows_named for venues that name symbols as the program does.
template <typename Row>
std::string joined_rows(std::string_view asked, Row row) {
  return rows_named(asked, [](const FakeSymbol& symbol) { return symbol.symbol; }, row);
}

}  // namespace kestrune::e2e
