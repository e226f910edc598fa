/*
 * Keeps the last noted value per key in three locked tables. A note overwrites whatever was there
 * without comparing times, so the latest call wins. Queries copy their answer out under the lock,
 * so no reference to a guarded entry leaves it.
 */
#include "hub/market_stats.hpp"

namespace kestrune::hub {

void MarketStats::note_oi(const std::string& symbol, types::VenueId venue, const types::OiPoint& point) {
  oi_.with([&](auto& oi) { oi.insert_or_assign(SymbolVenue{symbol, venue}, point); });
}

void MarketStats::note_funding(const std::string& symbol, types::VenueId venue, const types::FundingPoint& point) {
  funding_.with([&](auto& funding) { funding.insert_or_assign(SymbolVenue{symbol, venue}, point); });
}

void MarketStats::note_positioning(const std::string& symbol, const types::PositioningPoint& point) {
  positioning_.with([&](auto& latest) { latest.insert_or_assign(symbol, point); });
}

std::vector<FundingWithOi> MarketStats::funding_with_oi(const std::string& symbol) const {
  return funding_.with([&](const auto& funding) {
    std::vector<FundingWithOi> joined;
    // The map sorts by symbol and then venue, so this scan over all symbols yields the matches in
    // venue order.
    for (const auto& [key, point] : funding) {
      if (key.first != symbol) {
        continue;
      }
      // The funding lock is still held here, so code that took these two locks in the other order
      // could deadlock. The lookup uses the whole key, so a venue's funding meets only its own
      // open interest.
      const double oi_usd = oi_.with([&](const auto& oi) {
        const auto found = oi.find(key);
        return found == oi.end() ? 0.0 : found->second.usd;
      });
      joined.push_back({point.rate, point.interval_h, oi_usd});
    }
    return joined;
  });
}

std::optional<types::OiPoint> MarketStats::latest_oi(const std::string& symbol, types::VenueId venue) const {
  return oi_.with([&](const auto& oi) -> std::optional<types::OiPoint> {
    const auto found = oi.find(SymbolVenue{symbol, venue});
    return found == oi.end() ? std::nullopt : std::optional(found->second);
  });
}

std::optional<types::PositioningPoint> MarketStats::latest_positioning(const std::string& symbol) const {
  return positioning_.with([&](const auto& latest) -> std::optional<types::PositioningPoint> {
    const auto found = latest.find(symbol);
    return found == latest.end() ? std::nullopt : std::optional(found->second);
  });
}

}  // namespace kestrune::hub
