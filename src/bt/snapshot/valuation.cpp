// Market cap, FDV, supplies and the all-time high at the cursor, from today's cached CoinGecko facts scaled to
// the cursor's price and from the futures highs stored up to the cursor.
#include <cmath>
#include <initializer_list>

#include "bt/snapshot/snapshot_stages.hpp"

namespace kestrune::bt::snapshot_stages {
namespace {

constexpr std::string_view no_history_note = "CoinGecko keeps only 365 days of free history; none for this date";
constexpr std::string_view no_supply_note = "needs market cap and price";
constexpr std::string_view no_fdv_note = "CoinGecko FDV unavailable";
constexpr std::string_view no_ath_note = "no price history for the ATH";

// Empty and NaN candidates are skipped; with none usable the answer is empty. A NaN taken first
// would stay on top, since no comparison with it is true.
std::optional<double> highest(std::initializer_list<std::optional<double>> candidates) {
  std::optional<double> top;
  for (const auto& candidate : candidates) {
    if (candidate && !std::isnan(*candidate) && (!top || *candidate > *top)) {
      top = candidate;
    }
  }
  return top;
}

std::optional<double> divided(std::optional<double> value, double by) {
  return value ? std::optional(*value / by) : std::nullopt;
}

void note_or_missing(SnapshotResult& result, std::string_view field, bool present, Quality q, std::string_view note,
                     std::string_view missing_note) {
  set_note(result, field, present ? q : Quality::missing, std::string(present ? note : missing_note));
}

}  // namespace

// Reads the price already in the result, so the stage that sets it must run first. Without
// CoinGecko facts only the ATH and its change can be filled; with them, cap and FDV are rescaled
// from their own reference price to the cursor's.
Quality valuation(const SnapshotInputs& in, SnapshotResult& result) {
  auto& data = result.data;
  const auto price = data.price;
  // Brings the futures highs to the unit of the price they are compared with: a high of 0.02 with
  // multiplier 1000 becomes 0.00002.
  const auto daily_high = divided(in.ath_daily_high, in.multiplier);
  const auto today_high = divided(in.today_high, in.multiplier);
  if (!in.cg) {
    data.ath = highest({daily_high, today_high});
    note_or_missing(result, "ath", data.ath.has_value(), Quality::approx,
                    "Highest Binance futures price up to the cursor (CoinGecko unavailable); earlier peaks are missing",
                    no_ath_note);
    set_note(result, "market_cap", Quality::missing, std::string(no_history_note));
    set_note(result, "circulating_supply", Quality::missing, std::string(no_supply_note));
    set_note(result, "fdv", Quality::missing, std::string(no_fdv_note));
  } else {
    const auto& cg = *in.cg;
    // A cap of 100M at price 2 becomes 150M at a cursor price of 3; without a cursor price the
    // point's cap stands unscaled.
    if (const auto& point = cg.mcap_point) {
      // Supply is taken as unchanged since the point, so the cap moves with the price.
      data.market_cap = price ? *price * point->market_cap / point->price : point->market_cap;
      // The price cancels out: 150M / 3 gives the same 50M coins as the point's own 100M / 2.
      if (price) {
        data.circulating_supply = *data.market_cap / *price;
      }
    }
    note_or_missing(result, "market_cap", data.market_cap.has_value(), Quality::approx,
                    "Latest CoinGecko daily market cap at or before the cursor, scaled by the price move since that "
                    "point (supply assumed unchanged). Never interpolated towards future points",
                    no_history_note);
    note_or_missing(result, "circulating_supply", data.circulating_supply.has_value(), Quality::derived,
                    "Market cap / price at the cursor", no_supply_note);
    data.total_supply = cg.total_supply;
    data.max_supply = cg.max_supply;
    // The division by today's price needs it positive. An FDV of 200M at price 4 implies 50M
    // coins, so 150M at a cursor price of 3.
    if (price && cg.fdv && cg.current_price && *cg.current_price > 0) {
      data.fdv = *cg.fdv / *cg.current_price * *price;
    }
    note_or_missing(result, "fdv", data.fdv.has_value(), Quality::approx,
                    "Today's CoinGecko FDV/price (implied max-or-total supply) x the price at the cursor. Past unlocks "
                    "and burns make this wrong for older dates",
                    no_fdv_note);
    // A peak dated after the cursor would leak the future into the replay; the maximum of prices
    // up to the cursor is used then.
    if (cg.ath && cg.ath_date && in.cursor >= *cg.ath_date) {
      data.ath = cg.ath;
      set_note(result, "ath", Quality::derived,
               "CoinGecko all-time high, which was set before the cursor, so it is also the ATH as of the cursor");
    } else {
      data.ath = highest({daily_high, today_high, cg.max_price});
      note_or_missing(result, "ath", data.ath.has_value(), Quality::approx,
                      "Highest price seen up to the cursor (Binance daily highs + CoinGecko daily prices); peaks "
                      "before the coin's Binance listing may be missing",
                      no_ath_note);
    }
  }
  // A price of 3 under a high of 4 gives -25; the check keeps a zero high out of the divisor.
  if (price && data.ath && *data.ath > 0) {
    data.ath_change_pct = (*price - *data.ath) / *data.ath * 100;
  }
  // Both branches above have set the "ath" note, so at() finds it.
  result.notes.insert_or_assign("ath_change_pct", result.notes.at("ath"));
  if (in.cg_missing) {
    result.warnings.emplace_back("CoinGecko: no data");
  }
  // Approx at best, because a present FDV is today's value rescaled.
  return data.fdv ? Quality::approx : Quality::missing;
}

}  // namespace kestrune::bt::snapshot_stages
