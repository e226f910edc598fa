/*
 * Describes the seven statistics series in one table and turns parsed Binance JSON into rows for
 * the database. A caller finds its series with futures_stat_kind and hands that entry to
 * read_futures_data_rows, which uses it to choose the JSON members to read. Price klines take a
 * separate path, one row at a time, through read_price_row. Nothing here does any input or output.
 */
#include "bt/metric_data/metric_rows.hpp"

#include <array>

#include <boost/json/value.hpp>

#include "bt/binance/kline_rows.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::bt {
namespace {

using adapters::BinanceFuturesStat;

constexpr std::int64_t five_minutes_ms = 300'000;
constexpr std::int64_t hour_ms = 3'600'000;

// The texts are literals, so the views in a returned copy stay valid. The step sets the request
// size through chunk_ms: 480 periods are 40 hours for a 5-minute series and 20 days for an hourly
// one.
constexpr std::array<FuturesStatKind, 7> stat_kinds{{
    {"oi_5m", BinanceFuturesStat::open_interest, "5m", five_minutes_ms},
    {"oi_1h", BinanceFuturesStat::open_interest, "1h", hour_ms},
    {"glsr_5m", BinanceFuturesStat::global_accounts, "5m", five_minutes_ms},
    {"glsr_1h", BinanceFuturesStat::global_accounts, "1h", hour_ms},
    {"ttar_5m", BinanceFuturesStat::top_accounts, "5m", five_minutes_ms},
    {"ttpr_5m", BinanceFuturesStat::top_positions, "5m", five_minutes_ms},
    {"taker_5m", BinanceFuturesStat::taker_volume, "5m", five_minutes_ms},
}};

constexpr std::size_t price_row_min = 5;
constexpr std::size_t close_at = 4;

// The default covers the three long/short series, which share one member name; a new statistic
// with another name needs its own case.
std::string_view value_member(BinanceFuturesStat stat) {
  switch (stat) {
    case BinanceFuturesStat::open_interest: return "sumOpenInterestValue";
    case BinanceFuturesStat::taker_volume: return "buySellRatio";
    default: return "longShortRatio";
  }
}

// Accepts only a JSON string: a value sent as a bare number counts as absent, just like a missing
// member.
std::optional<double> decimal_member(const boost::json::object& element, std::string_view key) {
  const auto* member = element.if_contains(key);
  const auto* text = member != nullptr ? member->if_string() : nullptr;
  return text != nullptr ? readers::parse_decimal_f64(*text) : std::nullopt;
}

}  // namespace

std::optional<FuturesStatKind> futures_stat_kind(std::string_view kind) {
  for (const auto& known : stat_kinds) {
    if (known.kind == kind) {
      return known;
    }
  }
  return std::nullopt;
}

std::expected<std::vector<db::FuturesDataRow>, std::string> read_futures_data_rows(const FuturesStatKind& kind,
                                                                                   const boost::json::array& page) {
  std::vector<db::FuturesDataRow> rows;
  rows.reserve(page.size());
  for (const auto& value : page) {
    const auto* element = value.if_object();
    const auto* time = element != nullptr ? element->if_contains("timestamp") : nullptr;
    // A time past the signed range is held unsigned, one with a fraction or exponent as a double: both fail.
    const auto* ts = time != nullptr ? time->if_int64() : nullptr;
    // One bad time rejects the whole page, including rows already read, whereas an unreadable
    // value below costs only its own element.
    if (ts == nullptr) {
      return std::unexpected(std::string("bad ts"));
    }
    const auto v1 = decimal_member(*element, value_member(kind.stat));
    if (!v1) {
      continue;
    }
    // An unreadable sumOpenInterest leaves v2 empty but keeps the row, because v1 alone decides
    // whether it is stored.
    rows.push_back({.ts = *ts,
                    .v1 = *v1,
                    .v2 = kind.stat == BinanceFuturesStat::open_interest ? decimal_member(*element, "sumOpenInterest")
                                                                        : std::nullopt});
  }
  return rows;
}

std::expected<db::PriceClose, std::string> read_price_row(const boost::json::value& row) {
  const auto* elements = row.if_array();
  // The size check makes both front() and the access at index 4 valid, so it must come before
  // them.
  if (elements == nullptr || elements->size() < price_row_min) {
    return std::unexpected(std::string("bad row"));
  }
  const auto* open_time = elements->front().if_int64();
  if (open_time == nullptr) {
    return std::unexpected(std::string("bad time"));
  }
  auto close = kline_float_text((*elements)[close_at]);
  if (!close) {
    return std::unexpected(std::move(close.error()));
  }
  return db::PriceClose{.open_time = *open_time, .close = *close};
}

}  // namespace kestrune::bt
