// Everything the market snapshot at a replay cursor needs, read in one pass over the replay database and never
// past the cursor: the 24 hours of minutes of both markets, funding and premium, mark and index, the futures
// statistics, hourly closes, daily volumes and highs, a recorded snapshot and the cached CoinGecko facts.
// Nothing is downloaded here; a series the download did not store reads as empty or absent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bt/candles.hpp"
#include "bt/data.hpp"
#include "bt/db/series.hpp"
#include "bt/db/snapshots.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {

// A run of minutes, ascending; all zero when empty.
struct WindowStats {
  std::uint64_t count = 0;
  double first_open = 0;
  double last_close = 0;
  std::int64_t end_ms = 0;  // the moment the last minute closed
  double qv_sum = 0;
  double volume_5 = 0;       // base volume of the last five minutes
  double taker_buy_5 = 0;    // taker-buy base volume of the same five
  bool operator==(const WindowStats&) const = default;
};

WindowStats window_stats(std::span<const Candle> minutes);

struct TimedValue {
  std::int64_t ts = 0;
  double v1 = 0;
  bool operator==(const TimedValue&) const = default;
};

struct McapPoint {
  std::int64_t time = 0;
  double market_cap = 0;
  double price = 0;
  bool operator==(const McapPoint&) const = default;
};

// What CoinGecko's cached answers say. The market entry is today's (price, FDV, supplies, ATH); only
// `max_price` and `mcap_point` are cut at the cursor.
struct CgContext {
  std::optional<double> current_price;
  std::optional<double> fdv;
  std::optional<double> total_supply;
  std::optional<double> max_supply;
  std::optional<double> ath;
  std::optional<std::int64_t> ath_date;
  std::optional<double> max_price;
  std::optional<McapPoint> mcap_point;
  bool operator==(const CgContext&) const = default;
};

struct SnapshotInputs {
  std::optional<db::PriceClose> mark;
  std::optional<db::PriceClose> index;
  std::optional<TimedValue> glsr_5m, ttar_5m, ttpr_5m, taker_5m;
  std::optional<double> ath_daily_high;
  std::optional<double> today_high;
  std::optional<CgContext> cg;
  std::optional<db::Snapshot> snapshot;
  std::optional<db::FuturesDataRow> oi_5m;
  std::vector<db::FundingSettlement> funding;  // oldest first
  std::vector<double> premium;                 // oldest first
  std::vector<TimedValue> oi_1h;               // oldest first
  std::vector<TimedValue> glsr_1h;             // oldest first
  std::vector<double> hourly_closes;           // oldest first, the forming hour last
  std::vector<double> spot_daily_qv;           // newest first
  std::vector<double> futures_daily_qv;        // newest first
  std::int64_t cursor = 0;
  double multiplier = 1;
  WindowStats spot_24h;
  WindowStats futures_24h;
  bool cg_missing = false;
  bool operator==(const SnapshotInputs&) const = default;
};

// The caller holds the connection's lock. The first read that fails ends the load with its text.
std::expected<SnapshotInputs, std::string> load_metric_series(db::Connection& conn, const types::SpotPair& symbols,
                                                              std::int64_t cursor);

// The newest 5-minute record of `kind` whose period ended by the cursor, its second value dropped.
std::expected<std::optional<TimedValue>, std::string> latest_5m_metric(db::Connection& conn, std::string_view symbol,
                                                                       std::int64_t cursor, std::string_view kind);

}  // namespace kestrune::bt
