// The data panel beside a small cap's replay chart: its series downloaded where missing, read up to the cursor,
// rebuilt into the market snapshot and made into the card. Not raced against the cancel signal: a cancel of the
// loading commands leaves the panel's download running.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "bt/metrics/metrics_panel.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

inline constexpr std::string_view panel_majors_refusal = "The data panel is only shown in Shitcoin mode";
inline constexpr std::string_view panel_bitunix_refusal =
    "Listed on Bitunix only: price action only (every metric comes from Binance + CoinGecko)";

// "unknown session", or the text of a failed read of the stored series; a failed download is a warning of the
// card. The session is read once at the start, so a session that moves on meanwhile shows as it was.
boost::asio::awaitable<std::expected<CoinCard, std::string>> bt_get_panel(std::shared_ptr<AppState> state,
                                                                          std::uint64_t session_id);

}  // namespace kestrune::bt
