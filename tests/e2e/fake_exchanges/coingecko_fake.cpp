#include "coingecko_fake.hpp"

#include <fmt/format.h>

#include "evm_chain_fake.hpp"
#include "fake_symbols.hpp"
#include "net/ascii.hpp"
#include "project_site_fake.hpp"
#include "tool_coins.hpp"
#include "trainer_path.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::string_view move_gecko_id = "move-protocol";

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

// The market caps by rank: every fake coin on the first page, at half its cap traded a day, and with the tool
// coins Move Protocol last, at its price after the move.
std::string market_page_answer(std::int64_t now_ms) {
  std::string rows;
  for (const auto& symbol : fake_symbols) {
    const auto id = net::lower_ascii(base_asset(symbol));
    rows += fmt::format(R"({}{{"id":"{}","symbol":"{}","current_price":{},"market_cap":{},"total_volume":{}}})",
                        rows.empty() ? "" : ",", id, id, base_price_text(symbol), symbol.base_ticks * 1000,
                        symbol.base_ticks * 500);
  }
  if (const auto* move = find_tool_coin("MOVEUSDT")) {
    const double price = tool_minute_price(*move, now_ms);
    rows += fmt::format(R"(,{{"id":"{}","symbol":"move","name":"Move Protocol","current_price":{:.5f},)"
                        R"("market_cap":{:.0f},"total_volume":{:.0f},"circulating_supply":250000000,)"
                        R"("total_supply":1000000000,"max_supply":1000000000}})",
                        move_gecko_id, price, price * 250'000'000, move->quote_volume);
  }
  return fmt::format("[{}]", rows);
}

// A coin's details as the finder asks for them: Move Protocol's home page, none for the other coins.
std::optional<std::string> coin_details(std::string_view id) {
  if (id == move_gecko_id && find_tool_coin("MOVEUSDT") != nullptr) {
    return fmt::format(R"({{"id":"{}","symbol":"move","name":"Move Protocol","links":{{"homepage":)"
                       R"(["https://{}/","",""],"whitepaper":""}}}})",
                       move_gecko_id, project_site_host);
  }
  if (coin_of_id(id) != nullptr) {
    return fmt::format(R"({{"id":"{}","links":{{"homepage":["","",""],"whitepaper":""}}}})", id);
  }
  return std::nullopt;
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
    return CoingeckoAnswer{200, market_page_answer(ask.now_ms)};
  }
  if (ask.path == "/api/v3/search") {
    return CoingeckoAnswer{200, search_answer(ask.param("query"))};
  }
  if (ask.path == "/api/v3/coins/markets") {
    const auto* symbol = coin_of_id(ask.param("ids"));
    return CoingeckoAnswer{200, symbol == nullptr ? "[]" : market_answer(*symbol)};
  }
  constexpr std::string_view coins_prefix = "/api/v3/coins/";
  if (ask.path.starts_with(coins_prefix)) {
    auto details = coin_details(std::string_view(ask.path).substr(coins_prefix.size()));
    return details ? CoingeckoAnswer{200, std::move(*details)}
                   : CoingeckoAnswer{404, R"({"error":"coin not found"})"};
  }
  return std::nullopt;
}

namespace {

constexpr std::int64_t chart_days = 365;

const TrainerGeckoCoin* trainer_gecko_coin(std::string_view id) {
  for (const auto& coin : trainer_gecko_coins) {
    if (coin.id == id) {
      return &coin;
    }
  }
  return nullptr;
}

// The coin's cap moves with the path's price.
double trainer_cap(const TrainerGeckoCoin& coin, double price) { return coin.market_cap * price / 101; }

std::string trainer_market_row(const TrainerGeckoCoin& coin, std::int64_t now_ms) {
  const double price = trainer_minute(now_ms).close;
  const double supply = coin.market_cap / 101;
  return fmt::format(R"({{"id":"{}","symbol":"{}","name":"{}","current_price":{},"market_cap":{:.0f},)"
                     R"("fully_diluted_valuation":{:.0f},"total_volume":{:.0f},"circulating_supply":{:.0f},)"
                     R"("total_supply":{:.0f},"max_supply":{:.0f},"ath":{},"ath_change_percentage":-20.5}})",
                     coin.id, coin.symbol, coin.name, price, trainer_cap(coin, price), 2 * trainer_cap(coin, price),
                     trainer_daily_volume, supply, 2 * supply, 2 * supply, 1.25 * price);
}

std::string trainer_search(std::string_view query) {
  std::string coins;
  int rank = 0;
  for (const auto& coin : trainer_gecko_coins) {
    ++rank;
    if (coin.symbol == net::lower_ascii(query)) {
      coins += fmt::format(R"({}{{"id":"{}","name":"{}","symbol":"{}","market_cap_rank":{}}})", coins.empty() ? "" : ",",
                           coin.id, coin.name, net::upper_ascii(coin.symbol), rank);
    }
  }
  return fmt::format(R"({{"coins":[{}],"exchanges":[],"categories":[]}})", coins);
}

// Daily points of the last year up to now, prices and caps on the path.
std::string trainer_chart(const TrainerGeckoCoin& coin, std::int64_t now_ms) {
  std::string prices;
  std::string caps;
  std::string volumes;
  const auto last = now_ms / trainer_day_ms * trainer_day_ms;
  for (auto t = last - (chart_days - 1) * trainer_day_ms; t <= last; t += trainer_day_ms) {
    const double price = trainer_minute(t).close;
    const auto* comma = prices.empty() ? "" : ",";
    prices += fmt::format("{}[{},{}]", comma, t, price);
    caps += fmt::format("{}[{},{:.0f}]", comma, t, trainer_cap(coin, price));
    volumes += fmt::format("{}[{},{:.0f}]", comma, t, trainer_daily_volume);
  }
  return fmt::format(R"({{"prices":[{}],"market_caps":[{}],"total_volumes":[{}]}})", prices, caps, volumes);
}

}  // namespace

std::optional<CoingeckoAnswer> coingecko_trainer_rest(const RestAsk& ask) {
  if (!trainer_enabled()) {
    return std::nullopt;
  }
  if (ask.path == "/api/v3/search") {
    return CoingeckoAnswer{200, trainer_search(ask.param("query"))};
  }
  if (ask.path == "/api/v3/coins/markets" && ask.param("ids").empty()) {
    std::string rows;
    for (const auto& coin : trainer_gecko_coins) {
      if (coin.ranked && ask.number("page", 1) == 1) {
        rows += (rows.empty() ? "" : ",") + trainer_market_row(coin, ask.now_ms);
      }
    }
    return CoingeckoAnswer{200, "[" + rows + "]"};
  }
  if (ask.path == "/api/v3/coins/markets") {
    const auto* coin = trainer_gecko_coin(ask.param("ids"));
    return CoingeckoAnswer{200, coin == nullptr ? "[]" : "[" + trainer_market_row(*coin, ask.now_ms) + "]"};
  }
  constexpr std::string_view coins_prefix = "/api/v3/coins/";
  constexpr std::string_view chart_suffix = "/market_chart";
  if (ask.path.starts_with(coins_prefix) && ask.path.ends_with(chart_suffix)) {
    const auto id = std::string_view(ask.path).substr(
        coins_prefix.size(), ask.path.size() - coins_prefix.size() - chart_suffix.size());
    if (const auto* coin = trainer_gecko_coin(id)) {
      return CoingeckoAnswer{200, trainer_chart(*coin, ask.now_ms)};
    }
  }
  return CoingeckoAnswer{404, R"({"error":"coin not found"})"};
}

}  // namespace kestrune::e2e
