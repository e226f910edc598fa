/*
 * Builds the snapshot addresses for the spot and futures markets and reads the answers into typed
 * rows. Ticker and premium rows are gathered by assemblies: begin() clears the state, cell()
 * stores the members it knows by key, and end() either yields the row or says why it cannot.
 * Exchange-information entries are read directly from the JSON object instead, since their tick
 * size sits in a nested filter list. A caller's rule settles how numbers are read and what happens
 * to a bad row; only the shape and the symbol can make a row bad.
 */
#include "adapters/binance/binance_market_snapshots.hpp"

#include <algorithm>

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"

namespace kestrune::adapters {
namespace {

std::string snapshot_url(bool spot, std::string_view path, std::string_view symbol) {
  RestUrl url(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest, path);
  // Leaving the parameter out is what asks for every symbol, so an empty symbol must not be sent
  // as an empty value.
  if (!symbol.empty()) {
    url.text("symbol", symbol);
  }
  return std::move(url).str();
}

// A number or other kind of cell is not turned into text, so a numeric "symbol" counts as
// unreadable.
std::optional<std::string> text_cell(const Cell& cell) {
  if (cell.kind != Cell::Kind::text) {
    return std::nullopt;
  }
  return std::string(cell.text);
}

std::optional<std::string> text_member(const boost::json::value& object, std::string_view key) {
  const auto* text = member_at(object, key).if_string();
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

const RowError not_a_row{.kind = RowError::Kind::not_a_row};

// What of an exchange-information entry reads, its symbol empty unless it reads; `symbol` says why not.
BinanceSymbolInfo symbol_entry(const boost::json::value& entry, const NumberRule& numbers,
                               RowMember<std::string>& symbol) {
  // take() runs only when the member is present, which keeps a missing symbol apart from one of
  // the wrong kind when the caller asks for the error.
  if (const auto* member = entry.is_object() ? entry.get_object().if_contains("symbol") : nullptr) {
    symbol.take(text_cell(cell_of(*member)));
  }
  BinanceSymbolInfo info{.symbol = symbol.value.value_or(""),
                         .status = text_member(entry, "status"),
                         .contract_type = text_member(entry, "contractType"),
                         .quote_asset = text_member(entry, "quoteAsset"),
                         .base_asset = text_member(entry, "baseAsset"),
                         .underlying_type = text_member(entry, "underlyingType")};
  if (const auto* filters = member_at(entry, "filters").if_array()) {
    // The search stops at the first PRICE_FILTER even if its tick size is missing or unreadable.
    // parse_exchange_info differs: there a later filter overwrites an earlier one.
    const auto price_filter = std::ranges::find_if(*filters, [](const boost::json::value& filter) {
      const auto* type = member_at(filter, "filterType").if_string();
      return type && *type == "PRICE_FILTER";
    });
    if (price_filter != filters->end()) {
      NumberMember tick;
      // Only an object can hold the matching "filterType", so get_object() cannot throw here.
      if (const auto* member = price_filter->get_object().if_contains("tickSize")) {
        tick.take(numbers, cell_of(*member));
      }
      info.tick_size = tick.settled(numbers).value;
    }
  }
  return info;
}

}  // namespace

std::string binance_ticker_24h_url(bool spot, std::string_view symbol) {
  return snapshot_url(spot, spot ? "/api/v3/ticker/24hr" : "/fapi/v1/ticker/24hr", symbol);
}

std::string binance_premium_index_url(std::string_view symbol) {
  return snapshot_url(false, "/fapi/v1/premiumIndex", symbol);
}

std::string binance_exchange_info_url(bool spot, std::string_view symbol) {
  return snapshot_url(spot, spot ? "/api/v3/exchangeInfo" : "/fapi/v1/exchangeInfo", symbol);
}

bool BinanceSymbolInfo::usdt_perpetual() const {
  // An optional without a value never equals a text, so an entry lacking any of the three members
  // is not a USDT perpetual.
  return status == "TRADING" && contract_type == "PERPETUAL" && quote_asset == "USDT";
}

// Every member is reset because one assembly can serve many rows; otherwise a row without
// "lastPrice" would show the price of the row before it.
void BinanceTickerAssembly::begin(RowShape shape) {
  object_ = shape == RowShape::object;
  symbol_ = {};
  last_ = change_ = quote_volume_ = {};
}

// Members are matched by key, so their order does not matter and the index is ignored. Unknown
// keys are skipped.
void BinanceTickerAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key == "symbol") {
    symbol_.take(text_cell(cell));
  } else if (key == "lastPrice") {
    last_.take(numbers_, cell);
  } else if (key == "priceChangePercent") {
    change_.take(numbers_, cell);
  } else if (key == "quoteVolume") {
    quote_volume_.take(numbers_, cell);
  }
}

RowRead<BinanceTicker24h> BinanceTickerAssembly::end() const {
  if (!object_) {
    return std::unexpected(not_a_row);
  }
  // The exemption covers only a symbol that never appeared: one that is present but not a text
  // still goes to need(), even for a single-symbol answer. The default RowRead holds an empty
  // text, so the caller must fill in the symbol it asked for.
  auto symbol = one_symbol_ && !symbol_.seen ? RowRead<std::string>() : symbol_.need("symbol");
  if (!symbol) {
    return std::unexpected(symbol.error());
  }
  // A price, change or volume that does not read does not fail the row; the number rule settles
  // each one here, once all cells are in.
  return BinanceTicker24h{.symbol = std::move(*symbol),
                          .last_price = last_.settled(numbers_).value,
                          .change_pct = change_.settled(numbers_).value,
                          .quote_volume = quote_volume_.settled(numbers_).value};
}

// Builds the same row as end() but without its checks on shape and symbol, so it cannot report an
// error; an unread symbol comes out empty.
BinanceTicker24h BinanceTickerAssembly::kept() const {
  return BinanceTicker24h{.symbol = symbol_.value.value_or(""),
                          .last_price = last_.settled(numbers_).value,
                          .change_pct = change_.settled(numbers_).value,
                          .quote_volume = quote_volume_.settled(numbers_).value};
}

// Clears what the previous row left; numbers_ and one_symbol_ belong to the whole read and stay.
void BinancePremiumAssembly::begin(RowShape shape) {
  object_ = shape == RowShape::object;
  symbol_ = {};
  mark_ = index_ = funding_ = {};
  next_funding_ = time_ = {};
}

void BinancePremiumAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key == "symbol") {
    symbol_.take(text_cell(cell));
  } else if (key == "markPrice") {
    mark_.take(numbers_, cell);
  } else if (key == "indexPrice") {
    index_.take(numbers_, cell);
  } else if (key == "lastFundingRate") {
    funding_.take(numbers_, cell);
  } else if (key == "nextFundingTime") {
    // The two times go through integer_cell and not through the number rule, so a caller's choice
    // of rule does not change how they read.
    next_funding_.take(integer_cell(cell));
  } else if (key == "time") {
    time_.take(integer_cell(cell));
  }
}

RowRead<BinancePremiumIndex> BinancePremiumAssembly::end() const {
  if (!object_) {
    return std::unexpected(not_a_row);
  }
  // As for tickers, only an absent symbol is excused, and the row then carries an empty one.
  auto symbol = one_symbol_ && !symbol_.seen ? RowRead<std::string>() : symbol_.need("symbol");
  if (!symbol) {
    return std::unexpected(symbol.error());
  }
  return BinancePremiumIndex{.symbol = std::move(*symbol),
                             .mark_price = mark_.settled(numbers_).value,
                             .index_price = index_.settled(numbers_).value,
                             .last_funding_rate = funding_.settled(numbers_).value,
                             .next_funding_time = next_funding_.value,
                             .time = time_.value};
}

// The counterpart of end() for a row that is wanted whatever its state: members that read are
// kept, and no error is possible.
BinancePremiumIndex BinancePremiumAssembly::kept() const {
  return BinancePremiumIndex{.symbol = symbol_.value.value_or(""),
                             .mark_price = mark_.settled(numbers_).value,
                             .index_price = index_.settled(numbers_).value,
                             .last_funding_rate = funding_.settled(numbers_).value,
                             .next_funding_time = next_funding_.value,
                             .time = time_.value};
}

RowsRead<BinanceTicker24h> read_binance_tickers(const boost::json::value& answer, const RowRule& rule) {
  // one_symbol stays false here, so each row of the list has to name its symbol.
  return read_rows(answer, BinanceTickerAssembly(rule.numbers), rule.bad_row);
}

RowsRead<BinancePremiumIndex> read_binance_premium_index(const boost::json::value& answer, const RowRule& rule) {
  return read_rows(answer, BinancePremiumAssembly(rule.numbers), rule.bad_row);
}

RowRead<BinanceTicker24h> read_binance_ticker(const boost::json::value& answer, const NumberRule& numbers) {
  // The flag lets the row leave its symbol out, as the caller already knows which one it
  // requested.
  BinanceTickerAssembly assembly(numbers, true);
  return assemble(assembly, answer);
}

RowRead<BinancePremiumIndex> read_binance_premium(const boost::json::value& answer, const NumberRule& numbers) {
  BinancePremiumAssembly assembly(numbers, true);
  return assemble(assembly, answer);
}

RowRead<BinanceSymbolInfo> read_binance_symbol(const boost::json::value& entry, const NumberRule& numbers) {
  RowMember<std::string> symbol;
  auto info = symbol_entry(entry, numbers, symbol);
  // The shape is tested before the symbol, so an entry that is no object is reported as not_a_row
  // and not as a missing symbol.
  if (!entry.is_object()) {
    return std::unexpected(not_a_row);
  }
  auto name = symbol.need("symbol");
  if (!name) {
    return std::unexpected(name.error());
  }
  return info;
}

std::vector<types::TradfiListing> binance_tradfi_listings(const boost::json::value& answer) {
  std::vector<types::TradfiListing> listings;
  // Keeping bad rows means an entry without a readable symbol is still listed, with an empty name;
  // callers that need names must filter, as binance_tradfi_symbols does.
  for (auto& info : rows_or_none(read_binance_exchange_info(answer, {.bad_row = BadRow::keep}))) {
    listings.push_back({.symbol = std::move(info.symbol),
                        .contract_type = info.contract_type.value_or(""),
                        .underlying_type = info.underlying_type.value_or(""),
                        .base_asset = info.base_asset.value_or("")});
  }
  return listings;
}

RowsRead<BinanceSymbolInfo> read_binance_exchange_info(const boost::json::value& answer, const RowRule& rule) {
  const auto* symbols = member_at(answer, "symbols").if_array();
  if (symbols == nullptr) {
    return std::unexpected(RowError{.kind = RowError::Kind::not_a_list});
  }
  const auto read = [&rule](const boost::json::value& entry) -> RowRead<BinanceSymbolInfo> {
    auto info = read_binance_symbol(entry, rule.numbers);
    // Under BadRow::keep a failed entry is read again for whatever members it has. The new
    // `symbol` is needed only to satisfy the call, since its error no longer matters. Under any
    // other rule the error is passed on to read_list.
    if (!info && rule.bad_row == BadRow::keep) {
      RowMember<std::string> symbol;
      return symbol_entry(entry, rule.numbers, symbol);
    }
    return info;
  };
  return read_list(*symbols, read, rule.bad_row);
}

}  // namespace kestrune::adapters
