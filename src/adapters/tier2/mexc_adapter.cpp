/*
 * Answers market data requests by building a REST address, awaiting the answer and handing it to
 * the row readers, and runs the live session. Calls that report sizes obtain the contract's size
 * before their own request, and a failure there is passed on without sending it. The reading
 * callbacks capture parameters and locals by reference, which holds because those live in the
 * coroutine's frame until the awaited call ends.
 */
#include "adapters/tier2/mexc_adapter.hpp"

#include "adapters/not_supported.hpp"
#include "adapters/rest_url.hpp"
#include "adapters/tier2/mexc_rows.hpp"
#include "adapters/tier2/mexc_stream.hpp"
#include "adapters/ws/ws_session.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t recent_deals_limit = 100;

// "{host}{path}?symbol={contract}"
std::string query_url(std::string_view path, std::string_view symbol) {
  return RestUrl(net::Endpoint::mexc_contract_rest, path).text("symbol", types::mexc_native_symbol(symbol)).str();
}

// "{host}{path}{contract}"
RestUrl contract_path_url(std::string_view path, std::string_view symbol) {
  // Here the contract is part of the path, whereas query_url passes it as a parameter; the builder
  // is returned unfinished so that the caller can still add parameters.
  RestUrl url(net::Endpoint::mexc_contract_rest, path);
  url.path_text(types::mexc_native_symbol(symbol));
  return url;
}

}  // namespace

std::string MexcAdapter::native_symbol(bool /*spot*/, std::string_view symbol) const {
  return types::mexc_native_symbol(symbol);
}

VenueCall<types::SymbolMeta> MexcAdapter::meta(bool spot, std::string symbol) {
  if (spot) {
    co_return std::unexpected(not_supported_text("mexc spot"));
  }
  const auto name = native_symbol(false, symbol);
  auto meta = co_await get_read(query_url("/api/v1/contract/detail", symbol), [&](const boost::json::value& answer) {
    return mexc_contract_meta(answer, symbol, name);
  });
  // The size is kept under MEXC's contract name, not the hub's symbol, and only a successful
  // answer stores one.
  if (meta) {
    contract_sizes_.store(name, meta->contract_size);
  }
  co_return meta;
}

boost::asio::awaitable<StreamResult> MexcAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                         StreamSink sink) {
  if (spot) {
    co_return std::unexpected(not_supported_text("mexc spot stream"));
  }
  auto instruments = co_await stream_instruments(false, symbols);
  if (!instruments) {
    co_return std::unexpected(instruments.error());
  }
  // The configuration reads the table, which the next statement moves into the parser, so it has
  // to be built first.
  auto config = mexc_stream_config(*instruments);
  co_return co_await run_ws_session(std::move(config), false, std::move(sink),
                                    mexc_frame_parser(std::move(*instruments)));
}

VenueCall<std::vector<types::Trade>> MexcAdapter::recent_trades(bool spot, std::string symbol,
                                                                std::int64_t /*after_id*/, std::int64_t since_ms) {
  if (spot) {
    co_return std::vector<types::Trade>{};
  }
  // The explicit this-> is needed: the new local has the same name as the method and would hide it
  // in its own initializer.
  const auto contract_size = co_await this->contract_size(symbol);
  if (!contract_size) {
    co_return std::unexpected(contract_size.error());
  }
  // The limit applies to the request and since_ms only to its answer, so an earlier since_ms does
  // not fetch more deals.
  co_return co_await get_read(contract_path_url("/api/v1/contract/deals/", symbol).number("limit", recent_deals_limit).str(),
                              [&](const boost::json::value& answer) {
                                return mexc_recent_deals(answer, symbol, *contract_size, since_ms);
                              });
}

VenueCall<types::OiPoint> MexcAdapter::open_interest(std::string symbol) {
  const auto contract_size = co_await this->contract_size(symbol);
  if (!contract_size) {
    co_return std::unexpected(contract_size.error());
  }
  // The clock is read inside the callback, so the record is stamped when the answer is read and
  // not when the request was made.
  co_return co_await get_read(query_url("/api/v1/contract/ticker", symbol), [&](const boost::json::value& ticker) {
    return mexc_open_interest(ticker, symbol, *contract_size, clock_.now_ms());
  });
}

VenueCall<types::FundingPoint> MexcAdapter::funding(std::string symbol) {
  // The ticker is kept as raw JSON in the coroutine's frame, because mexc_funding reads it
  // together with the second answer.
  const auto ticker = co_await get(query_url("/api/v1/contract/ticker", symbol));
  if (!ticker) {
    co_return std::unexpected(ticker.error());
  }
  co_return co_await get_read(contract_path_url("/api/v1/contract/funding_rate/", symbol).str(),
                              [&](const boost::json::value& funding) {
                                return mexc_funding(funding, *ticker, symbol, clock_.now_ms());
                              });
}

}  // namespace kestrune::adapters
