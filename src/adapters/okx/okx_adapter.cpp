/*
 * Serves the venue's REST reads and starts its trade stream. Each call turns the program's symbol
 * into an instrument id, builds a URL and hands the answer to a row reader. Trade sizes count
 * contracts on swaps, so stream and recent_trades first get the contract size, which meta learns
 * and stores under the instrument id. Klines differ from the other reads: they take several
 * requests, paging back in time, and are filtered and sorted here. Klines, open interest and
 * funding are read for the perpetual swap only.
 */
#include "adapters/okx/okx_adapter.hpp"

#include <algorithm>
#include <limits>

#include "adapters/interval_names.hpp"
#include "adapters/json_rows.hpp"
#include "adapters/kline_rows.hpp"
#include "adapters/okx/okx_rows.hpp"
#include "adapters/okx/okx_stream.hpp"
#include "adapters/rest_url.hpp"
#include "adapters/ws/ws_session.hpp"
#include "readers/lenient_json.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t recent_trades_limit = 500;
constexpr std::uint32_t funding_history_limit = 100;
// 15 pages of 100 bars: one call reads at most 1500 bars, the newest of the range.
constexpr std::size_t kline_max_pages = 15;
constexpr std::int64_t kline_page_bars = 100;

// OKX's bars. Those of six hours and more open on Hong Kong time unless named "utc"; the candle store keeps
// every venue's bars on the UTC grid. OKX has no bars of 8 hours.
constexpr std::pair<std::string_view, std::string_view> bars[] = {
    {"1m", "1m"}, {"3m", "3m"},    {"5m", "5m"},      {"15m", "15m"},  {"30m", "30m"},  {"1h", "1H"},  {"2h", "2H"},
    {"4h", "4H"}, {"6h", "6Hutc"}, {"12h", "12Hutc"}, {"1d", "1Dutc"}, {"3d", "3Dutc"}, {"1w", "1Wutc"},
};

// "{host}{path}?instId={}"
RestUrl instrument_url(std::string_view path, std::string_view inst_id) {
  RestUrl url(net::Endpoint::okx_rest, path);
  url.text("instId", inst_id);
  return url;
}

std::string swap_id(std::string_view symbol) {
  return types::okx_inst_id(symbol, /*spot=*/false);
}

// The oldest open time of a page; a row that is no array counts as 0.
std::int64_t oldest_open(const boost::json::array& rows) {
  // Starting from the largest value makes any row lower it. An empty page returns that maximum,
  // and a row that is no array pulls the result down to 0.
  std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
  for (const auto& row : rows) {
    oldest = std::min(oldest, readers::json_i64(element_at(row, 0)));
  }
  return oldest;
}

}  // namespace

std::string OkxAdapter::native_symbol(bool spot, std::string_view symbol) const {
  return types::okx_inst_id(symbol, spot);
}

VenueCall<types::SymbolMeta> OkxAdapter::meta(bool spot, std::string symbol) {
  const auto inst_id = types::okx_inst_id(symbol, spot);
  // The reader captures local variables by reference. They live in this coroutine's frame, which
  // stays alive while the read is awaited.
  auto meta = co_await get_read(
      RestUrl(net::Endpoint::okx_rest, "/api/v5/public/instruments")
          .text("instType", spot ? "SPOT" : "SWAP")
          .text("instId", inst_id)
          .str(),
      [&](const boost::json::value& answer) { return okx_instrument_meta(answer, symbol, spot, inst_id); });
  // A size missing now stays unknown, so the next call asks again instead of keeping 1 for good.
  if (meta && meta->contract_size > 0) {
    contract_sizes_.store(inst_id, meta->contract_size);
  }
  co_return meta;
}

// The parameters are references, so the caller must await this at once, while its strings still
// exist. A size already learnt costs no request.
boost::asio::awaitable<double> OkxAdapter::contract_size(bool spot, const std::string& symbol,
                                                         const std::string& inst_id) {
  if (!contract_sizes_.find(inst_id)) {
    (void)co_await meta(spot, symbol);
  }
  co_return contract_sizes_.find(inst_id).value_or(1.0);
}

boost::asio::awaitable<StreamResult> OkxAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                        StreamSink sink) {
  StreamInstruments instruments;
  for (const auto& symbol : symbols) {
    auto inst_id = types::okx_inst_id(symbol, spot);
    // Sizes are fetched one after another before the connection opens, because the frame parser
    // takes the finished map and needs each size to scale trades.
    const double size = co_await contract_size(spot, symbol, inst_id);
    instruments.insert_or_assign(std::move(inst_id), StreamInstrument{.contract_size = size, .symbol = symbol});
  }
  co_return co_await run_ws_session(okx_stream_config(spot, symbols), spot, std::move(sink),
                                    okx_frame_parser(std::move(instruments)));
}

VenueCall<std::vector<types::Trade>> OkxAdapter::recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                               std::int64_t since_ms) {
  const auto inst_id = types::okx_inst_id(symbol, spot);
  const double size = co_await contract_size(spot, symbol, inst_id);
  // Only the row limit goes into the request; after_id and since_ms are applied to the answer by
  // the row reader.
  co_return co_await get_read(
      instrument_url("/api/v5/market/trades", inst_id).number("limit", recent_trades_limit).str(),
      [&](const boost::json::value& answer) {
        return okx_recent_trades(answer, spot, symbol, size, after_id, since_ms);
      });
}

VenueCall<std::vector<types::LiveCandle>> OkxAdapter::klines(std::string symbol, std::string interval,
                                                             std::int64_t start_ms, std::int64_t end_ms) {
  // An interval missing from the table is refused before any request is sent.
  const auto bar = venue_interval(bars, venue(), interval);
  if (!bar) {
    co_return std::unexpected(bar.error());
  }
  const auto inst_id = swap_id(symbol);
  std::vector<types::LiveCandle> candles;
  std::int64_t cursor = end_ms;
  // Each page asks for bars older than the cursor, which then moves to the oldest bar received.
  // With 1h bars, a range of 250 hours and full pages, the pages reach 100, 200 and 300 hours
  // back; the third passes start_ms and ends the loop. A range too long for the page limit loses
  // its oldest part without an error.
  for (std::size_t page = 0; page < kline_max_pages; ++page) {
    auto answer = co_await get(instrument_url("/api/v5/market/history-candles", inst_id)
                                   .text("bar", *bar)
                                   .number("after", cursor)
                                   .number("limit", kline_page_bars)
                                   .str());
    // One failed page fails the whole call; bars of earlier pages are not returned, so a partial
    // range is not taken for a complete one.
    if (!answer) {
      co_return std::unexpected(answer.error());
    }
    const auto& rows = rows_at(*answer, {"data"});
    const auto oldest = oldest_open(rows);
    // A page that does not reach back past the cursor would only repeat itself: the same bars again.
    if (rows.empty() || oldest >= cursor) {
      break;
    }
    auto page_candles = kline_array_rows(rows);
    candles.insert(candles.end(), page_candles.begin(), page_candles.end());
    // The range is covered once a page reaches start_ms. A row that is no array counts as 0 and so
    // also ends the paging here when start_ms is 0 or later.
    if (oldest <= start_ms) {
      break;
    }
    cursor = oldest;
  }
  // The last page usually reaches back beyond the range, 50 bars too far in the example above.
  // Bars that open exactly on either bound are kept.
  std::erase_if(candles, [&](const types::LiveCandle& candle) { return candle.t < start_ms || candle.t > end_ms; });
  // Pages were appended from the newest back, so this sort is what puts the list oldest first; the
  // order within a page does not matter.
  std::ranges::stable_sort(candles, {}, &types::LiveCandle::t);
  co_return candles;
}

VenueCall<types::OiPoint> OkxAdapter::open_interest(std::string symbol) {
  co_return co_await get_read(
      RestUrl(net::Endpoint::okx_rest, "/api/v5/public/open-interest")
          .text("instType", "SWAP")
          .text("instId", swap_id(symbol))
          .str(),
      [&](const boost::json::value& answer) { return okx_open_interest(answer, symbol, clock_.now_ms()); });
}

VenueCall<types::FundingPoint> OkxAdapter::funding(std::string symbol) {
  co_return co_await get_read(instrument_url("/api/v5/public/funding-rate", swap_id(symbol)).str(),
                              [&](const boost::json::value& answer) {
                                return okx_funding(answer, symbol, clock_.now_ms());
                              });
}

VenueCall<std::vector<types::FundingPoint>> OkxAdapter::funding_history(std::string symbol, std::uint32_t limit) {
  co_return co_await get_read(instrument_url("/api/v5/public/funding-rate-history", swap_id(symbol))
                                  .number("limit", std::min(limit, funding_history_limit))
                                  .str(),
                              [&](const boost::json::value& answer) { return okx_funding_history(answer, symbol); });
}

}  // namespace kestrune::adapters
