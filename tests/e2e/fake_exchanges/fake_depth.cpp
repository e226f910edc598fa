/*
 * Computes a moving order book from arithmetic on an update id and writes it as snapshot or event
 * JSON. The time gives the id, depth_lots gives the size of a level at that id, and depth_side
 * turns the levels into a JSON array for both kinds of message. A separate check maps a WebSocket
 * upgrade to the symbol whose book it wants.
 */
#include "fake_depth.hpp"

#include <fmt/format.h>

#include "net/ascii.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::string_view depth_host = "fstream.binance.com";
constexpr std::string_view depth_path = "/public/stream";
constexpr std::string_view depth_suffix = "@depth@100ms";

// [["price","quantity"],…] of the levels `ticks_from` gives, nearest first; empty levels only when `with_empty`.
template <typename TicksFrom>
std::string depth_side(const FakeSymbol& symbol, std::int64_t id, bool with_empty, TicksFrom ticks_from) {
  std::string side;
  for (int ticks = 1; ticks <= depth_levels; ++ticks) {
    const auto lots = depth_lots(id, ticks);
    // A snapshot leaves empty levels out, while an event must send them with quantity 0, since
    // that is how a reader learns to delete a level it still holds.
    if (lots == 0 && !with_empty) {
      continue;
    }
    side += side.empty() ? "" : ",";
    side += fmt::format(R"(["{}","{}"])", decimal_text(ticks_from(ticks), symbol.price_decimals),
                        decimal_text(lots, symbol.lot_decimals));
  }
  return "[" + side + "]";
}

}  // namespace

// Whole periods since the epoch: 1234 ms gives id 12, and the id stays the same until 1300.
std::int64_t depth_update_id(std::int64_t now_ms) { return now_ms / depth_period.count(); }

std::int64_t depth_lots(std::int64_t id, int ticks) {
  // Beyond the fixed levels, one in seven is empty and the gap moves with the id: at id 2 it is
  // ticks 5, 12 and 19, at id 3 ticks 11 and 18.
  if (ticks > depth_fixed_levels && (id + ticks) % 7 == 0) {
    return 0;
  }
  // The leading 1 keeps a present level from reading as gone, so sizes run from 1 to 97: id 10 at
  // tick 1 gives 327 % 97 = 36, so 37 lots.
  return 1 + (id * 31 + ticks * 17) % 97;
}

std::string depth_snapshot_text(const FakeSymbol& symbol, std::int64_t id, std::int64_t now_ms) {
  const auto below = [&](int ticks) { return symbol.base_ticks - ticks; };
  const auto above = [&](int ticks) { return symbol.base_ticks + ticks; };
  return fmt::format(R"({{"lastUpdateId":{},"E":{},"T":{},"bids":{},"asks":{}}})", id, now_ms, now_ms,
                     depth_side(symbol, id, false, below), depth_side(symbol, id, false, above));
}

// The ids need not be neighbours: from 100 to 103 the event says U 101, u 103, pu 100. It carries
// the full set of levels rather than the changes, so skipped ids lose nothing.
std::string depth_event_text(const FakeSymbol& symbol, std::int64_t previous_id, std::int64_t id,
                             std::int64_t now_ms) {
  const auto below = [&](int ticks) { return symbol.base_ticks - ticks; };
  const auto above = [&](int ticks) { return symbol.base_ticks + ticks; };
  return fmt::format(
      R"({{"stream":"{}{}","data":{{"e":"depthUpdate","E":{},"T":{},"s":"{}","U":{},"u":{},"pu":{},"b":{},"a":{}}}}})",
      net::lower_ascii(symbol.symbol), depth_suffix, now_ms, now_ms, symbol.symbol, previous_id + 1, id, previous_id,
      depth_side(symbol, id, true, below), depth_side(symbol, id, true, above));
}

const FakeSymbol* depth_stream_symbol(std::string_view host, std::string_view path, std::string_view target) {
  const auto start = target.find("streams=");
  if (host != depth_host || path != depth_path || start == std::string_view::npos) {
    return nullptr;
  }
  auto name = target.substr(start + 8);
  name = name.substr(0, name.find('&'));
  for (const auto& fake : fake_symbols) {
    // The whole value must equal one stream name, so a request that joins several streams with '/'
    // matches no symbol here.
    if (name == net::lower_ascii(fake.symbol) + std::string(depth_suffix)) {
      return &fake;
    }
  }
  return nullptr;
}

}  // namespace kestrune::e2e
