#include "analyzer/universe.hpp"

#include <algorithm>

#include "adapters/json_rows.hpp"
#include "analyzer/binance_rows.hpp"

namespace kestrune::analyzer {
namespace {

using adapters::member_at;

bool text_is(const boost::json::value& value, std::string_view want) {
  const auto* text = value.if_string();
  return text && *text == want;
}

}  // namespace

std::optional<UniverseEntry> read_symbol_tick(const boost::json::value& symbol) {
  const auto* filters = member_at(symbol, "filters").if_array();
  if (!filters) {
    return std::nullopt;
  }
  const auto price_filter = std::find_if(filters->begin(), filters->end(), [](const boost::json::value& filter) {
    return text_is(member_at(filter, "filterType"), "PRICE_FILTER");
  });
  if (price_filter == filters->end()) {
    return std::nullopt;
  }
  const auto tick = decimal_text(member_at(*price_filter, "tickSize"));
  const auto* name = member_at(symbol, "symbol").if_string();
  if (!tick || !name) {
    return std::nullopt;
  }
  return UniverseEntry{.symbol = std::string(*name), .tick_size = *tick};
}

std::optional<UniverseEntry> read_perp_entry(const boost::json::value& symbol) {
  if (!text_is(member_at(symbol, "status"), "TRADING") || !text_is(member_at(symbol, "contractType"), "PERPETUAL") ||
      !text_is(member_at(symbol, "quoteAsset"), "USDT")) {
    return std::nullopt;
  }
  return read_symbol_tick(symbol);
}

std::vector<UniverseEntry> collect_usdt_perps(const boost::json::value& exchange_info) {
  std::vector<UniverseEntry> out;
  const auto* symbols = member_at(exchange_info, "symbols").if_array();
  if (!symbols) {
    return out;
  }
  for (const auto& symbol : *symbols) {
    if (auto entry = read_perp_entry(symbol)) {
      out.push_back(std::move(*entry));
    }
  }
  return out;
}

void read_quote_volumes(QuoteVolumes& volumes, const boost::json::value& ticker) {
  const auto* symbol = member_at(ticker, "symbol").if_string();
  const auto volume = decimal_text(member_at(ticker, "quoteVolume"));
  if (symbol && volume) {
    volumes.insert_or_assign(std::string(*symbol), *volume);
  }
}

std::vector<UniverseEntry> filter_by_symbol_list(const std::vector<UniverseEntry>& entries,
                                                 const std::vector<std::string>& symbols) {
  std::vector<UniverseEntry> out;
  for (const auto& entry : entries) {
    if (std::find(symbols.begin(), symbols.end(), entry.symbol) != symbols.end()) {
      out.push_back(entry);
    }
  }
  return out;
}

}  // namespace kestrune::analyzer
