/*
 * Fetches Gate's market data over REST and runs its live trade sessions, leaving the reading of
 * answers to the row and stream functions. Futures sizes depend on the contract multiplier: meta
 * stores it under the contract's native name, while recent_trades and stream obtain it before they
 * go for trades. Open interest takes it from the document it has just fetched. The requests are
 * coroutines that hand on the first error they meet as their own result.
 */
#include "adapters/tier2/gate_adapter.hpp"

#include "adapters/rest_url.hpp"
#include "adapters/tier2/gate_rows.hpp"
#include "adapters/tier2/gate_stream.hpp"
#include "adapters/ws/ws_session.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t gate_trades_limit = 1000;

// The contract document, which meta, funding and open interest read.
std::string contract_url(std::string_view symbol) {
  return RestUrl(net::Endpoint::gate_rest, "/api/v4/futures/usdt/contracts/").path_text(types::gate_native_symbol(symbol)).str();
}

}  // namespace

std::string GateAdapter::native_symbol(bool /*spot*/, std::string_view symbol) const {
  return types::gate_native_symbol(symbol);
}

VenueCall<types::SymbolMeta> GateAdapter::meta(bool spot, std::string symbol) {
  if (spot) {
    // The one place Gate's own pair name is asked for without the index renames.
    co_return co_await get_read(RestUrl(net::Endpoint::gate_rest, "/api/v4/spot/currency_pairs/")
                                    .path_text(types::join_base_quote(symbol, '_'))
                                    .str(),
                                [&](const boost::json::value& pair) { return gate_pair_meta(pair, symbol); });
  }
  const auto contract = co_await get(contract_url(symbol));
  if (!contract) {
    co_return std::unexpected(contract.error());
  }
  // Gate's name is both the key in the multiplier store and the contract named in the error; the
  // metadata itself carries the hub's symbol.
  const auto name = native_symbol(false, symbol);
  const auto multiplier = gate_contract_multiplier(*contract, symbol, name);
  if (!multiplier) {
    co_return std::unexpected(multiplier.error());
  }
  // Stored only once the multiplier has been accepted, so a failed document leaves an earlier
  // value as it was.
  contract_sizes_.store(name, *multiplier);
  co_return gate_contract_meta(*contract, symbol, *multiplier);
}

boost::asio::awaitable<StreamResult> GateAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                         StreamSink sink) {
  auto instruments = co_await stream_instruments(spot, symbols);
  if (!instruments) {
    co_return std::unexpected(instruments.error());
  }
  // Must come before the next statement, which moves the instruments into the parser; all
  // subscribe texts carry this one clock reading.
  auto config = gate_stream_config(spot, *instruments, clock_.now_ms());
  co_return co_await run_ws_session(std::move(config), spot, std::move(sink),
                                    gate_frame_parser(std::move(*instruments)));
}

VenueCall<std::vector<types::Trade>> GateAdapter::recent_trades(bool spot, std::string symbol,
                                                                std::int64_t /*after_id*/, std::int64_t since_ms) {
  const auto name = native_symbol(spot, symbol);
  if (spot) {
    // The reader borrows symbol by reference, which holds because get_read is awaited here while
    // this coroutine's frame, with its by-value parameters, is alive.
    co_return co_await get_read(RestUrl(net::Endpoint::gate_rest, "/api/v4/spot/trades")
                                    .text("currency_pair", name)
                                    .number("limit", gate_trades_limit)
                                    .str(),
                                [&](const boost::json::value& answer) {
                                  // The 1.0 only fills the parameter: with spot true,
                                  // gate_recent_trades does not use the multiplier.
                                  return gate_recent_trades(answer, symbol, true, 1.0, since_ms);
                                });
  }
  // Contract counts cannot be stated in base units without it, so a multiplier that cannot be had
  // fails the call before the trades are requested.
  const auto multiplier = co_await contract_size(symbol);
  if (!multiplier) {
    co_return std::unexpected(multiplier.error());
  }
  co_return co_await get_read(
      RestUrl(net::Endpoint::gate_rest, "/api/v4/futures/usdt/trades").text("contract", name).number("limit", gate_trades_limit).str(),
      [&](const boost::json::value& answer) { return gate_recent_trades(answer, symbol, false, *multiplier, since_ms); });
}

VenueCall<types::OiPoint> GateAdapter::open_interest(std::string symbol) {
  const auto contract = co_await get(contract_url(symbol));
  if (!contract) {
    co_return std::unexpected(contract.error());
  }
  // Read from this answer and not from the store, so the position and its multiplier belong to the
  // same document. Unlike meta, this call stores nothing.
  const auto multiplier = gate_contract_multiplier(*contract, symbol, native_symbol(false, symbol));
  if (!multiplier) {
    co_return std::unexpected(multiplier.error());
  }
  co_return gate_contract_open_interest(*contract, symbol, *multiplier, clock_.now_ms());
}

VenueCall<types::FundingPoint> GateAdapter::funding(std::string symbol) {
  // The clock is read inside the reader, so the record is stamped when the answer is read and not
  // when the request is sent.
  co_return co_await get_read(
      contract_url(symbol), [&](const boost::json::value& contract) { return gate_contract_funding(contract, symbol, clock_.now_ms()); });
}

}  // namespace kestrune::adapters
