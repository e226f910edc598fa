/*
 * Refreshes the finder's document records in one long coroutine. run_finder copies the futures
 * prices, reduces them to one entry per ticker, pairs these with CoinGecko's rows through
 * match_coins, then searches the coins whose stage leaves work to do. The state is shared through
 * with_docs, and no such call spans a co_await: keys and records are copied out, the slow search
 * works on the copy, and its fields are merged back afterwards. Matching has to come before the
 * search because it sets the stages that select the work. finder_task wraps the run and publishes
 * its end.
 */
#include "unlock_docs/finder_run.hpp"

#include <algorithm>
#include <unordered_map>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "feeds/feed_hub.hpp"
#include "feeds/market_feed.hpp"
#include "log/log.hpp"
#include "net/ascii.hpp"
#include "services/coingecko/coingecko_urls.hpp"
#include "services/coingecko/market_rows.hpp"
#include "types/contract_prefix.hpp"
#include "types/total_order.hpp"
#include "unlock_docs/coin_search.hpp"
#include "unlocks/unlocks.hpp"

namespace asio = boost::asio;

namespace kestrune::unlock_docs {
namespace {

constexpr std::string_view perpetual_quote = "USDT";
// Bounds for the futures price divided by CoinGecko's price. 1.67 is about 1 / 0.6, so the
// tolerance is nearly equal in both directions: 1.50 against 1.00 passes, 2.00 against 1.00 does
// not.
constexpr double band_low = 0.6;
constexpr double band_high = 1.67;
constexpr double full_share = 0.98;
constexpr std::size_t save_every = 5;
constexpr std::string_view no_gecko_note = "not found on CoinGecko (or a different coin with the same ticker)";

void progress(const FinderDeps& deps, std::uint64_t done, std::uint64_t total, std::string coin, std::string note) {
  deps.docs->set_progress(*deps.hub, {.phase = "find", .done = done, .total = total, .coin = std::move(coin),
                                      .note = std::move(note)});
}

// A failing page ends the reading but keeps the rows of the pages before it. An empty result
// therefore means that the first page gave nothing, which run_finder reports as an error.
asio::awaitable<std::vector<GeckoMarket>> read_markets(DocsClient& client) {
  std::vector<GeckoMarket> rows;
  for (int page = 1; page <= market_pages; ++page) {
    auto answer = co_await client.coingecko_get(
        services::coingecko::markets_page_url(client.coingecko_base(), static_cast<int>(market_page_rows), page));
    if (!answer || !answer->is_array()) {
      break;
    }
    for (const auto& element : answer->get_array()) {
      rows.push_back(read_gecko_market(element));
    }
    // A page with fewer than 250 elements is the last one. The count is taken from the answer, not
    // from the rows that could be read.
    if (answer->get_array().size() < market_page_rows) {
      break;
    }
    // The pause follows each full page, the eighth included, so a complete list waits 8 x 13 = 104
    // seconds.
    co_await client.pause(market_page_pause);
  }
  co_return rows;
}

std::map<std::string, double, std::less<>> board_prices(feeds::MarketFeed& market,
                                                        std::set<std::string, std::less<>>& tradfi) {
  // Prices and TradFi symbols are copied within one with_board call, so both come from the same
  // board and no reference to it is kept across the waits that follow.
  return market.with_board([&](const feeds::MarketBoard& board) {
    std::map<std::string, double, std::less<>> prices;
    for (const auto& [symbol, tick] : board.ticks) {
      prices.emplace(symbol, tick.price);
    }
    tradfi.insert(board.tradfi.begin(), board.tradfi.end());
    return prices;
  });
}

}  // namespace

std::vector<FuturesCoin> futures_coins(const std::map<std::string, double, std::less<>>& prices,
                                       const std::set<std::string, std::less<>>& tradfi,
                                       const std::set<std::string>& cached) {
  std::vector<FuturesCoin> coins;
  for (const auto& [symbol, price] : prices) {
    if (tradfi.contains(symbol) || !std::string_view(symbol).ends_with(perpetual_quote)) {
      continue;
    }
    const auto base = std::string_view(symbol).substr(0, symbol.size() - perpetual_quote.size());
    const auto split = types::strip_multiplier_prefix(base);
    // A contract on a multiple of the coin is brought down to one coin, so its price can be
    // compared with CoinGecko's: with a multiplier of 1000, a price of 0.01 becomes 0.00001.
    coins.push_back({split.ticker, symbol, price / split.multiplier});
  }
  // Sorting puts equal tickers side by side, which unique needs, with the shortest symbol first,
  // which is the one unique keeps. Equally long symbols stay in the map's order.
  std::ranges::stable_sort(coins, [](const FuturesCoin& a, const FuturesCoin& b) {
    return a.coin != b.coin ? a.coin < b.coin : a.symbol.size() < b.symbol.size();
  });
  const auto repeats = std::ranges::unique(coins, {}, &FuturesCoin::coin);
  coins.erase(repeats.begin(), repeats.end());
  std::erase_if(coins, [&](const FuturesCoin& coin) { return cached.contains(coin.coin); });
  return coins;
}

// Missing numbers become 0, which later code reads as unknown: match_gecko skips a row without a
// price, and match_coins does not call a coin full without both supplies.
GeckoMarket read_gecko_market(const boost::json::value& element) {
  const auto row = services::coingecko::read_market_row(element);
  if (!row) {
    return {};
  }
  return {.id = row->id,
          .symbol = net::upper_ascii(row->symbol),
          .name = row->name,
          .price = row->current_price.value_or(0),
          .market_cap = row->market_cap.value_or(0),
          .circ = row->circulating_supply.value_or(0),
          .total = std::max(row->total_supply.value_or(0), row->max_supply.value_or(0))};
}

std::optional<GeckoMarket> match_gecko(const FuturesCoin& coin, const std::vector<const GeckoMarket*>& rows) {
  // Written as a negated comparison so that NaN is refused along with zero and negative prices.
  if (!(coin.price > 0)) {
    return std::nullopt;
  }
  const GeckoMarket* best = nullptr;
  for (const auto* row : rows) {
    if (!(row->price > 0)) {
      continue;
    }
    const double ratio = coin.price / row->price;
    if (ratio < band_low || ratio > band_high) {
      continue;
    }
    // Of equal market caps the later row wins.
    if (best == nullptr || !types::TotalLess{}(row->market_cap, best->market_cap)) {
      best = row;
    }
  }
  return best ? std::optional<GeckoMarket>(*best) : std::nullopt;
}

// Sets the stages that run_finder selects its work by. Records that already have another stage,
// such as one left by an earlier search, keep it unless the coin now counts as full or has no
// match.
void match_coins(DocsState& state, const std::vector<FuturesCoin>& coins, const std::vector<GeckoMarket>& markets,
                 bool prune) {
  if (prune) {
    std::set<std::string_view> listed;
    for (const auto& coin : coins) {
      listed.insert(coin.coin);
    }
    std::erase_if(state.coins, [&](const auto& entry) { return !listed.contains(entry.first); });
  }
  // The lists point into `markets`, which stays unchanged for the whole call. Tickers are not
  // unique on CoinGecko, so each one maps to a list of candidates.
  std::unordered_map<std::string, std::vector<const GeckoMarket*>> by_symbol;
  for (const auto& row : markets) {
    by_symbol[row.symbol].push_back(&row);
  }
  for (const auto& coin : coins) {
    auto& record = state.coins[coin.coin];
    record.coin = coin.coin;
    record.symbol = coin.symbol;
    const auto rows = by_symbol.find(coin.coin);
    const auto match = rows == by_symbol.end() ? std::nullopt : match_gecko(coin, rows->second);
    // The record keeps its earlier CoinGecko id and links here, so a coin that is matched to the
    // same id in a later run still has them. The price shown is the futures price, as there is no
    // row to take it from.
    if (!match) {
      record.stage = "no_gecko";
      record.note = no_gecko_note;
      record.price = coin.price;
      continue;
    }
    // Links collected for one CoinGecko coin say nothing about another, so a changed id drops them
    // and resets their time.
    if (record.gecko != match->id) {
      record.links.clear();
      record.links_at = 0;
    }
    record.gecko = match->id;
    record.name = match->name;
    record.price = match->price;
    record.circ = match->circ;
    record.total = match->total;
    // With 990 of 1,000 coins circulating the share is 0.99, at or above 0.98, and the coin is set
    // aside as full. A page added by the user overrides this and lets the coin be searched.
    if (record.total > 0 && record.circ > 0 && record.circ / record.total >= full_share && record.user_urls.empty()) {
      record.stage = "full";
      record.note = fmt::format("{:.0f}% of the supply already circulates", record.circ / record.total * 100);
    } else if (record.stage == "full" || record.stage == "no_gecko" || record.stage.empty()) {
      // The coin left one of the two stages that are not searched, or its record is new, so it
      // joins the work and loses the old note.
      record.stage = "queued";
      record.note.clear();
    }
  }
}

asio::awaitable<std::expected<std::string, std::string>> run_finder(FinderDeps deps) {
  progress(deps, 0, 0, "", "waiting for Binance prices");
  // Waits at most 120 x 0.5 = 60 seconds. The run then goes on with whatever prices the board
  // holds, and prices_ready remembers the difference for the pruning.
  for (int check = 0; check < price_checks && !deps.market->seeded.load(); ++check) {
    co_await deps.client->pause(price_check_pause);
  }
  const bool prices_ready = deps.market->seeded.load();
  std::set<std::string, std::less<>> tradfi;
  const auto prices = board_prices(*deps.market, tradfi);
  // The downloaded coins are removed in a second step, so that an empty list here means missing
  // prices and not that every coin already has its data.
  auto coins = futures_coins(prices, tradfi, {});
  if (coins.empty()) {
    co_return std::unexpected(std::string(no_prices_text));
  }
  const auto cached = deps.unlocks->event_coins();
  std::erase_if(coins, [&](const FuturesCoin& coin) { return cached.contains(coin.coin); });

  progress(deps, 0, coins.size(), "", "reading CoinGecko's coin list (about 2 minutes)");
  const auto markets = co_await read_markets(*deps.client);
  if (markets.empty()) {
    co_return std::unexpected(std::string(no_gecko_text));
  }
  // A price map read before the prices were ready may lack good coins: their records stay.
  deps.docs->with_docs([&](DocsState& state) { match_coins(state, coins, markets, prices_ready); });
  deps.docs->save(*deps.hub);
  // The keys are copied because the records may change while the loop waits. When nothing was
  // pruned, they can include coins absent from this run's list.
  const auto work = deps.docs->with_docs([](const DocsState& state) {
    std::vector<std::string> keys;
    for (const auto& [key, coin] : state.coins) {
      if (coin.stage != "full" && coin.stage != "no_gecko") {
        keys.push_back(key);
      }
    }
    return keys;
  });
  RobotsCache robots;
  // Errors are dropped, so a folder that cannot be created does not end the run at this point.
  for (const auto* name : {"inbox", "results", "reviews"}) {
    std::error_code ignored;
    std::filesystem::create_directories(deps.folder / name, ignored);
  }
  std::size_t found = 0;
  std::size_t saved = 0;
  for (std::size_t index = 0; index < work.size(); ++index) {
    if (deps.docs->stop.load()) {
      deps.docs->save(*deps.hub);
      co_return fmt::format("stopped: {} of {} coins have docs with a schedule, {} saved for /read-unlocks", found,
                            index, saved);
    }
    progress(deps, index, work.size(), work[index], "");
    auto copy = deps.docs->with_docs([&](const DocsState& state) {
      const auto record = state.coins.find(work[index]);
      return record == state.coins.end() ? std::optional<DocCoin>() : std::optional<DocCoin>(record->second);
    });
    // The record was removed since the keys were listed, so there is nothing to search.
    if (!copy) {
      continue;
    }
    const auto outcome =
        co_await search_coin_docs(*copy, robots, *deps.client, deps.hub->clock(), deps.folder / "inbox");
    found += outcome.found ? 1 : 0;
    saved += outcome.saved ? 1 : 0;
    // The record is looked up again after the search, since it may be gone by now. Merging the
    // search's fields, instead of assigning the whole copy, leaves the merge to decide what else
    // in the record stays.
    deps.docs->with_docs([&](DocsState& state) {
      if (const auto record = state.coins.find(work[index]); record != state.coins.end()) {
        merge_search_fields(record->second, *copy);
      }
    });
    // Saves after indexes 4, 9, 14 and so on, which limits how much search work an interrupted
    // process loses.
    if (index % save_every == save_every - 1) {
      deps.docs->save(*deps.hub);
    }
  }
  // Reached when the list was worked through; a stopped run returns earlier and leaves last_find
  // as it was.
  deps.docs->with_docs([&](DocsState& state) { state.last_find = deps.hub->clock().now_ms(); });
  deps.docs->save(*deps.hub);
  co_return fmt::format("docs with a schedule found for {} of {} coins; {} new or changed, saved for /read-unlocks",
                        found, work.size(), saved);
}

asio::awaitable<void> finder_task(FinderDeps deps) {
  const auto outcome = co_await run_finder(deps);
  const auto& text = outcome ? *outcome : outcome.error();
  if (outcome) {
    log::info(docs_target, "unlock docs: find: {}", text);
  } else {
    log::warn(docs_target, "unlock docs: find: {}", text);
  }
  // The flag is cleared before the last progress goes out, so whoever reacts to that progress
  // already finds the finder idle.
  deps.docs->running.exchange(false);
  deps.docs->set_progress(*deps.hub, {.note = text, .failed = !outcome});
}

}  // namespace kestrune::unlock_docs
