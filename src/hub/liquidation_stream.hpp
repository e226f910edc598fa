// A rolling record of every forced liquidation of the liquidation feed: one task for the process reads the
// all-market liquidation stream into the market store's liqs table, keeps three days of rows, and
// reconnects whenever its connection fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "adapters/liquidation_feed.hpp"
#include "store/store.hpp"
#include "types/clock.hpp"

namespace kestrune::hub {

// Smaller liquidations are not worth showing, and would fill the table.
inline constexpr double min_liquidation_usd = 1000;
inline constexpr std::int64_t liquidation_retention_ms = 259200000;  // 72 hours
inline constexpr std::int64_t liquidation_prune_every_ms = 3600000;

using Liquidation = adapters::Liquidation;

// The liquidation of one frame of the stream (adapters/liquidation_feed.hpp) when it is worth keeping; none
// for what the feed cannot read or a value below min_liquidation_usd.
std::optional<Liquidation> read_liquidation(std::string_view frame, std::int64_t now_ms);

// Runs on the caller's task until that is cancelled (the hub's stop); what it stores goes through `store`,
// and `clock` must outlive it. Store failures lose that liquidation only.
boost::asio::awaitable<void> run_liquidation_stream(std::shared_ptr<store::Store> store, const types::Clock& clock);

}  // namespace kestrune::hub
