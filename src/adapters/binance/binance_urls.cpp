/*
 * Builds the open interest, depth and aggregate-trades addresses and reads two of their answers.
 * The readers take the caller's number rule, so each feature decides how a price or quantity may
 * be written.
 */
#include "adapters/binance/binance_urls.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {

std::string binance_open_interest_url(std::string_view symbol) {
  return RestUrl(net::Endpoint::binance_futures_rest, "/fapi/v1/openInterest").text("symbol", symbol).str();
}

std::string binance_depth_snapshot_url(std::string_view symbol) {
  return RestUrl(net::Endpoint::binance_futures_rest, "/fapi/v1/depth")
      .text("symbol", symbol)
      .number("limit", 1000)
      .str();
}

std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging) {
  // Host and path must switch on the same flag, since each market has its own path prefix. A
  // paging of "fromId=5" gives "symbol=BTCUSDT&fromId=5&limit=1000".
  return RestUrl(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest,
                 spot ? "/api/v3/aggTrades" : "/fapi/v1/aggTrades")
      .text("symbol", symbol)
      .members(paging)
      .members("limit=1000")
      .str();
}

RowRead<BinanceOpenInterest> read_binance_open_interest(const boost::json::value& answer, const NumberRule& numbers) {
  const auto* object = answer.if_object();
  if (object == nullptr) {
    return std::unexpected(RowError{.kind = RowError::Kind::not_a_row});
  }
  BinanceOpenInterest row;
  if (const auto* member = object->if_contains("openInterest")) {
    row.open_interest = numbers.read(cell_of(*member));
  } else {
    // An absent member takes the rule's missing value, while a present but unreadable one goes
    // through read. Only an answer that is no object fails as a whole.
    row.open_interest = numbers.missing;
  }
  if (const auto* member = object->if_contains("time")) {
    row.time = integer_cell(cell_of(*member));
  }
  return row;
}

RowsRead<BinanceAggTrade> read_binance_agg_trades(const boost::json::value& answer, const RowRule& rule) {
  return read_rows(answer, BinanceAggTradeAssembly(rule.numbers), rule.bad_row);
}

}  // namespace kestrune::adapters
