/*
 * Builds the addresses of the market overview's Binance sources and turns their answers into plain
 * rows. REST arrays pass through one shared row builder that skips elements without a text symbol,
 * while stream messages are sorted into ticker and funding rows by their event type. The
 * open-interest and ratio readers take their points from the end of the list, where the newest are
 * expected. Nothing here keeps state between calls, so each answer is read on its own.
 */
#include "adapters/binance/binance_market_feed.hpp"

#include <boost/json/parse.hpp>

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/rest_url.hpp"
#include "net/endpoints.hpp"
#include "readers/lenient_json.hpp"
#include "types/tradfi.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::string_view all_market_streams = "?streams=!ticker@arr/!markPrice@arr@1s";

// Reads any text member, the event type as well as the symbol. The view points into the parsed
// document, so it must be copied before that document goes away; a non-object, a missing key and a
// non-text value all give an empty view.
std::string_view symbol_of(const boost::json::value& element, std::string_view key) {
  const auto* object = element.if_object();
  if (object == nullptr) {
    return {};
  }
  const auto* symbol = object->if_contains(key);
  if (symbol == nullptr || !symbol->is_string()) {
    return {};
  }
  return symbol->get_string();
}

bool has_symbol_text(const boost::json::value& element) {
  const auto* object = element.if_object();
  const auto* symbol = object == nullptr ? nullptr : object->if_contains("symbol");
  return symbol != nullptr && symbol->is_string();
}

// With now at 1000, a time of 900 stays, while 0, -5 and 1200 all become 1000.
std::int64_t clamp_to_now(std::int64_t ts, std::int64_t now_ms) { return ts > 0 && ts < now_ms ? ts : now_ms; }

// One row per element of an array answer whose "symbol" is a string.
template <class Row, class Make>
std::vector<Row> symbol_rows(const boost::json::value& answer, Make make) {
  std::vector<Row> rows;
  const auto* array = answer.if_array();
  if (array == nullptr) {
    return rows;
  }
  rows.reserve(array->size());
  for (const auto& element : *array) {
    if (has_symbol_text(element)) {
      // at() and get_string() would throw on a missing or non-text symbol; the check above rules
      // both out. An empty text still passes and gives a row.
      rows.push_back(make(element, std::string(element.at("symbol").get_string())));
    }
  }
  return rows;
}

}  // namespace

std::array<std::string, 2> binance_market_stream_urls() {
  const std::string base(net::endpoint_base(net::Endpoint::binance_futures_ws));
  // Both addresses ask for the same two streams and differ only in the path, so the same frame
  // reader serves either.
  return {base + "/market/stream" + std::string(all_market_streams), base + "/stream" + std::string(all_market_streams)};
}

std::string binance_funding_info_url() {
  return RestUrl(net::Endpoint::binance_futures_rest, "/fapi/v1/fundingInfo").str();
}

std::string binance_oi_change_url(std::string_view symbol) {
  // Two points are the least binance_oi_change can work with: one to compare against and the
  // latest.
  return binance_futures_stat_url({.symbol = symbol, .period = "5m", .window = {.limit = 2}});
}

std::string binance_ls_ratio_url(std::string_view symbol) {
  return binance_futures_stat_url(
      {.stat = BinanceFuturesStat::global_accounts, .symbol = symbol, .period = "5m", .window = {.limit = 1}});
}

std::string binance_flush_klines_url(std::string_view symbol) {
  return binance_klines_url({.symbol = symbol, .interval = "15m", .window = {.limit = 499}});
}

std::vector<MarketTickerRow> binance_ticker_rows(const boost::json::value& answer, std::int64_t now_ms) {
  return symbol_rows<MarketTickerRow>(answer, [&](const boost::json::value& element, std::string symbol) {
    return MarketTickerRow{.symbol = std::move(symbol),
                           .price = readers::json_f64(element, "lastPrice"),
                           .change_pct = readers::json_f64(element, "priceChangePercent"),
                           .volume_usd = readers::json_f64(element, "quoteVolume"),
                           .ts = clamp_to_now(readers::json_i64(element, "closeTime"), now_ms)};
  });
}

std::vector<MarketFundingRow> binance_funding_rows(const boost::json::value& answer, std::int64_t now_ms) {
  return symbol_rows<MarketFundingRow>(answer, [&](const boost::json::value& element, std::string symbol) {
    return MarketFundingRow{.symbol = std::move(symbol),
                            .funding = readers::json_f64(element, "lastFundingRate"),
                            .next_funding = readers::json_i64(element, "nextFundingTime"),
                            .ts = clamp_to_now(readers::json_i64(element, "time"), now_ms)};
  });
}

std::optional<MarketRows> binance_market_frame(std::string_view text) {
  boost::system::error_code error;
  const auto parsed = boost::json::parse(text, error);
  // A parse error, a root that is not an object and a missing "data" all collapse into a null
  // pointer, so one test below rejects them.
  const auto* message = error ? nullptr : parsed.if_object();
  const auto* data = message == nullptr ? nullptr : message->if_contains("data");
  if (data == nullptr || !data->is_array()) {
    return std::nullopt;
  }
  MarketRows rows;
  for (const auto& element : data->get_array()) {
    const auto symbol = symbol_of(element, "s");
    const auto type = symbol_of(element, "e");
    // Only this element is skipped; a message whose elements are all unusable still returns a
    // MarketRows, with both lists empty.
    if (symbol.empty()) {
      continue;
    }
    // Both streams arrive over one connection, so the event type decides how an element is read:
    // "P" and "T" and the rest have a meaning only within their type. Elements of other types are
    // dropped.
    if (type == "24hrTicker") {
      rows.tickers.push_back({.symbol = std::string(symbol),
                              .price = readers::json_f64(element, "c"),
                              .change_pct = readers::json_f64(element, "P"),
                              .volume_usd = readers::json_f64(element, "q")});
    } else if (type == "markPriceUpdate") {
      rows.fundings.push_back({.symbol = std::string(symbol),
                               .funding = readers::json_f64(element, "r"),
                               .next_funding = readers::json_i64(element, "T")});
    }
  }
  return rows;
}

std::vector<std::string> binance_tradfi_symbols(const boost::json::value& document) {
  std::vector<std::string> symbols;
  for (auto& listing : binance_tradfi_listings(document)) {
    // The listings keep entries whose symbol did not read, with an empty name, so those have to be
    // filtered out here.
    if (!listing.symbol.empty() && types::classify_tradfi_listing(listing)) {
      symbols.push_back(std::move(listing.symbol));
    }
  }
  return symbols;
}

std::vector<std::pair<std::string, double>> binance_funding_hours(const boost::json::value& answer) {
  std::vector<std::pair<std::string, double>> hours;
  const auto* array = answer.if_array();
  if (array == nullptr) {
    return hours;
  }
  for (const auto& element : *array) {
    const auto* interval = element.is_object() ? element.get_object().if_contains("fundingIntervalHours") : nullptr;
    // An interval given as text is skipped, not converted; the caller gets no entry for that
    // symbol and must have its own default.
    if (!has_symbol_text(element) || interval == nullptr || !interval->is_number()) {
      continue;
    }
    hours.emplace_back(std::string(element.at("symbol").get_string()), interval->to_number<double>());
  }
  return hours;
}

std::optional<OiChange> binance_oi_change(const boost::json::value& answer) {
  const auto rows = futures_data_rows(answer);
  // This also protects the index below: with fewer than two rows, size() - 2 would wrap around.
  if (rows.size() < 2) {
    return std::nullopt;
  }
  // Accepts a JSON number or a decimal text; any other kind, like a missing member, gives none and
  // so no change at all.
  const auto value_of = [](const boost::json::value* point) -> std::optional<double> {
    const auto* member = point->get_object().if_contains("sumOpenInterestValue");
    if (member == nullptr) {
      return std::nullopt;
    }
    if (member->is_number()) {
      return member->to_number<double>();
    }
    if (member->is_string()) {
      return readers::parse_decimal_f64(member->get_string());
    }
    return std::nullopt;
  };
  const auto prev = value_of(rows[rows.size() - 2]);
  const auto last = value_of(rows.back());
  // The older value is the divisor, so zero, a negative value and NaN are refused.
  if (!prev || !last || !(*prev > 0)) {
    return std::nullopt;
  }
  // From 200 to 210 the ratio is 1.05 and the change 5 percent; from 200 to 150 it is -25.
  return OiChange{.change_pct = (*last / *prev - 1) * 100, .value_usd = *last};
}

std::optional<double> binance_ls_ratio(const boost::json::value& answer) {
  const auto rows = futures_data_rows(answer);
  if (rows.empty()) {
    return std::nullopt;
  }
  const auto* ratio = rows.back()->get_object().if_contains("longShortRatio");
  // Unlike the open-interest value, a ratio sent as a JSON number is not accepted.
  if (ratio == nullptr || !ratio->is_string()) {
    return std::nullopt;
  }
  return readers::parse_decimal_f64(ratio->get_string());
}

std::optional<HistoryKline> parse_kline(const boost::json::value& element) {
  const auto* items = element.if_array();
  // Items are read by position: 0 is the open time, 2 the high, 3 the low and 4 the close, hence
  // at least five. Item 1, the open price, has no place in HistoryKline and is not checked.
  if (items == nullptr || items->size() < 5) {
    return std::nullopt;
  }
  // if_int64 does not convert: a time written as text or with a fraction makes the whole kline
  // unreadable.
  const auto open = (*items)[0].if_int64();
  if (open == nullptr) {
    return std::nullopt;
  }
  HistoryKline kline{.open_ms = *open,
                     .high = readers::json_f64((*items)[2]),
                     .low = readers::json_f64((*items)[3]),
                     .close = readers::json_f64((*items)[4])};
  if (!(kline.close > 0)) {
    return std::nullopt;
  }
  return kline;
}

std::vector<HistoryKline> parse_klines(const boost::json::value& answer) {
  std::vector<HistoryKline> klines;
  const auto* array = answer.if_array();
  if (array == nullptr) {
    return klines;
  }
  klines.reserve(array->size());
  for (const auto& element : *array) {
    // A kline that does not parse leaves a gap without a placeholder, so take its time from
    // open_ms and not from its position.
    if (auto kline = parse_kline(element)) {
      klines.push_back(*kline);
    }
  }
  return klines;
}

}  // namespace kestrune::adapters
