/*
 * Fallback behaviour for adapters that leave an operation alone. Market questions are answered
 * from the venue table's row for venue(), and trades_after hands its work to the adapter's own
 * recent_trades. The rest complete without a request, either with an error text or with an empty
 * success, and a caller has to treat these two differently.
 */
#include "adapters/venue.hpp"

#include <fmt/format.h>

#include "adapters/not_supported.hpp"
#include "adapters/venue_table.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

bool Venue::serves_market(bool spot) const { return market_traits(venue(), spot).served; }

bool Venue::pages_by_id(bool spot) const { return market_traits(venue(), spot).pages_by_id; }

VenueCall<std::vector<types::Trade>> Venue::trades_after(bool spot, std::string symbol, std::int64_t after_id,
                                                         std::int64_t since_ms, std::int64_t /*until_id*/) {
  // The coroutine owns its by-value symbol, so moving it on is fine even when the caller's string
  // is gone by the time the body runs.
  co_return co_await recent_trades(spot, std::move(symbol), after_id, since_ms);
}

VenueCall<std::vector<types::LiveCandle>> Venue::klines(std::string, std::string, std::int64_t, std::int64_t) {
  co_return std::unexpected(not_supported_text(fmt::format("{} klines", types::venue_name(venue()))));
}

VenueCall<std::vector<types::LiveCandle>> Venue::spot_klines(std::string, std::string, std::int64_t, std::int64_t) {
  co_return std::unexpected(std::string(no_spot_klines_text));
}

VenueCall<std::vector<types::FundingPoint>> Venue::funding_history(std::string, std::uint32_t) {
  // An empty success, unlike the error from klines: the caller sees no points and no failure.
  co_return std::vector<types::FundingPoint>{};
}

VenueCall<std::vector<types::OiPoint>> Venue::oi_history(std::string) {
  co_return std::vector<types::OiPoint>{};
}

VenueCall<std::optional<types::PositioningPoint>> Venue::positioning(std::string) {
  co_return std::optional<types::PositioningPoint>{};
}

VenueCall<TradesPage> Venue::trades_between(bool, std::string, std::int64_t, std::int64_t, std::uint32_t) {
  co_return std::unexpected(std::string(history_not_supported_text));
}

std::size_t Venue::stream_chunk() const {
  return default_stream_chunk;
}

}  // namespace kestrune::adapters
