#include "coingecko_fake.hpp"

#include <fmt/format.h>

#include "evm_chain_fake.hpp"
#include "fake_symbols.hpp"
#include "net/ascii.hpp"

namespace kestrune::e2e {
namespace {

// The fake symbol whose base asset's coin id (the base in lower case) is `id`.
const FakeSymbol* coin_of_id(std::string_view id) {
  for (const auto& symbol : fake_symbols) {
    if (net::lower_ascii(base_asset(symbol)) == id) {
      return &symbol;
    }
  }
  return nullptr;
}

std::string search_answer(std::string_view query) {
  std::string coins;
  int rank = 0;
  for (const auto& symbol : fake_symbols) {
    ++rank;
    const auto base = base_asset(symbol);
    if (net::lower_ascii(base) != net::lower_ascii(query)) {
      continue;
    }
    coins += fmt::format(R"({}{{"id":"{}","name":"{}","symbol":"{}","market_cap_rank":{}}})", coins.empty() ? "" : ",",
                         net::lower_ascii(base), base, base, rank);
  }
  return fmt::format(R"({{"coins":[{}],"exchanges":[],"categories":[]}})", coins);
}

std::string market_answer(const FakeSymbol& symbol) {
  const auto id = net::lower_ascii(base_asset(symbol));
  const auto price = base_price_text(symbol);
  return fmt::format(R"([{{"id":"{}","symbol":"{}","current_price":{},"market_cap":{},"fully_diluted_valuation":{},)"
                     R"("circulating_supply":19000000,"total_supply":21000000,"max_supply":21000000,"ath":{},)"
                     R"("ath_change_percentage":-20.5}}])",
                     id, id, price, symbol.base_ticks * 1000, symbol.base_ticks * 1100, price);
}

// Only BTC has a token contract, on Ethereum; the other coins have no platform.
std::string coin_list_answer() {
  std::string coins;
  for (const auto& symbol : fake_symbols) {
    const auto id = net::lower_ascii(base_asset(symbol));
    const auto platforms = id == "btc" ? fmt::format(R"({{"ethereum":"{}"}})", fake_btc_contract) : std::string("{}");
    coins += fmt::format(R"({}{{"id":"{}","symbol":"{}","name":"{}","platforms":{}}})", coins.empty() ? "" : ",", id, id,
                         base_asset(symbol), platforms);
  }
  return fmt::format("[{}]", coins);
}

// The market caps by rank: every fake coin on the first page, at half its cap traded a day.
std::string market_page_answer() {
  std::string rows;
  for (const auto& symbol : fake_symbols) {
    const auto id = net::lower_ascii(base_asset(symbol));
    rows += fmt::format(R"({}{{"id":"{}","symbol":"{}","current_price":{},"market_cap":{},"total_volume":{}}})",
                        rows.empty() ? "" : ",", id, id, base_price_text(symbol), symbol.base_ticks * 1000,
                        symbol.base_ticks * 500);
  }
  return fmt::format("[{}]", rows);
}

}  // namespace

std::optional<CoingeckoAnswer> coingecko_rest(const RestAsk& ask) {
  if (ask.path == "/api/v3/coins/list") {
    return CoingeckoAnswer{200, coin_list_answer()};
  }
  if (ask.path == "/api/v3/coins/markets" && ask.param("ids").empty()) {
    // The fake's few coins fill the first page; a later one is refused, which ends the program's paging at once
    // where empty pages would each cost it a pause.
    if (ask.number("page", 1) > 1) {
      return CoingeckoAnswer{404, R"({"error":"page out of range"})"};
    }
    return CoingeckoAnswer{200, market_page_answer()};
  }
  if (ask.path == "/api/v3/search") {
    return CoingeckoAnswer{200, search_answer(ask.param("query"))};
  }
  if (ask.path == "/api/v3/coins/markets") {
    const auto* symbol = coin_of_id(ask.param("ids"));
    return CoingeckoAnswer{200, symbol == nullptr ? "[]" : market_answer(*symbol)};
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
