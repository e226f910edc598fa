// The latest market statistics of the watched symbols as the pollers note them: open interest and funding per
// venue, and the trader positioning. Each table has its own lock, held for one short section; funding_with_oi
// takes the funding lock, then the open-interest lock, and no other lock is taken inside either.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hub/locked.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::hub {

// One venue's latest funding joined with its open interest (0 when it has none).
struct FundingWithOi {
  double rate = 0;
  double interval_h = 0;
  double oi_usd = 0;
  bool operator==(const FundingWithOi&) const = default;
};

class MarketStats {
public:
  void note_oi(const std::string& symbol, types::VenueId venue, const types::OiPoint& point);
  void note_funding(const std::string& symbol, types::VenueId venue, const types::FundingPoint& point);
  void note_positioning(const std::string& symbol, const types::PositioningPoint& point);

  // Every venue with funding for the symbol, in venue order.
  std::vector<FundingWithOi> funding_with_oi(const std::string& symbol) const;
  std::optional<types::OiPoint> latest_oi(const std::string& symbol, types::VenueId venue) const;
  std::optional<types::PositioningPoint> latest_positioning(const std::string& symbol) const;

private:
  using SymbolVenue = std::pair<std::string, types::VenueId>;
  Locked<std::map<SymbolVenue, types::OiPoint>> oi_;
  Locked<std::map<SymbolVenue, types::FundingPoint>> funding_;
  Locked<std::unordered_map<std::string, types::PositioningPoint>> positioning_;
};

}  // namespace kestrune::hub
