#include "coingecko_fake.hpp"

#include <fmt/format.h>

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

}  // namespace

std::optional<std::string> coingecko_rest(const RestAsk& ask) {
  if (ask.path == "/api/v3/search") {
    return search_answer(ask.param("query"));
  }
  if (ask.path == "/api/v3/coins/markets") {
    const auto ids = ask.param("ids");
    if (ids.empty()) {
      return "[]";
    }
    const auto* symbol = coin_of_id(ids);
    return symbol == nullptr ? "[]" : market_answer(*symbol);
  }
  return std::nullopt;
}

}  // namespace kestrune::e2e
