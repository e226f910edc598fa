// The order book the fakes show on Binance USD-M's diff-depth stream and its REST snapshot. The book is a
// function of the update id alone, and the id one of wall time (ten a second), so a snapshot and every
// connection's events agree with no state shared between them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "fake_symbols.hpp"

namespace kestrune::e2e {

inline constexpr std::chrono::milliseconds depth_period{100};
// Levels a side, one tick apart from one tick off the base price; the nearest never empty.
inline constexpr int depth_levels = 20;
inline constexpr int depth_fixed_levels = 4;

std::int64_t depth_update_id(std::int64_t now_ms);
// The lots resting `ticks` ticks from the base price (1 to depth_levels), the same on both sides, at update
// id `id`: 0 where the level is empty at that id.
std::int64_t depth_lots(std::int64_t id, int ticks);

// The answer to GET /fapi/v1/depth at update id `id`: the non-empty levels, best first.
std::string depth_snapshot_text(const FakeSymbol& symbol, std::int64_t id, std::int64_t now_ms);
// The depthUpdate event that takes the book from `previous_id` ("pu") to `id` ("U" previous_id + 1, "u" id),
// every level with its lots at `id`, 0 for those gone.
std::string depth_event_text(const FakeSymbol& symbol, std::int64_t previous_id, std::int64_t id,
                             std::int64_t now_ms);

// The symbol whose depth stream the upgrade asks for ("/public/stream?streams=btcusdt@depth@100ms" on the
// futures stream host); null for any other upgrade.
const FakeSymbol* depth_stream_symbol(std::string_view host, std::string_view path, std::string_view target);

}  // namespace kestrune::e2e
