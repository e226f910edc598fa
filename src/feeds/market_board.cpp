/*
 * Merges ticker and funding updates into one tick per symbol and builds the page's table from
 * them. Either kind of update may create the entry, and nothing here removes one: a symbol that
 * stops updating stays in the map and is passed over by is_fresh.
 */
#include "feeds/market_board.hpp"

#include <algorithm>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "types/json_write.hpp"
#include "types/symbols.hpp"

namespace kestrune::feeds {

// An age of 599999 ms is fresh and 600000 ms is not. A ts ahead of now gives a negative age and
// counts as fresh.
bool is_fresh(const MarketTick& tick, std::int64_t now_ms) {
  return tick.price > 0 && now_ms - tick.ts < tick_fresh_ms;
}

double MarketBoard::funding_hours_of(std::string_view symbol) const {
  const auto found = funding_hours.find(symbol);
  return found == funding_hours.end() ? default_funding_hours : found->second;
}

namespace {

// The lookup takes the view as it is; a string is built only for a new symbol.
MarketTick& board_entry(MarketBoard& board, std::string_view symbol) {
  auto found = board.ticks.find(symbol);
  if (found == board.ticks.end()) {
    found = board.ticks.emplace(std::string(symbol), MarketTick{}).first;
  }
  return found->second;
}

}  // namespace

void apply_ticker(MarketBoard& board, std::string_view symbol, double price, double change, double volume,
                  std::int64_t ts) {
  // Written as a negated comparison so that a price that is not a number is refused too.
  if (!(price > 0) || !types::is_plain_symbol(symbol)) {
    return;
  }
  auto& tick = board_entry(board, symbol);
  tick.price = price;
  tick.chg24_pct = change;
  tick.vol24_usd = volume;
  tick.ts = ts;
}

void apply_funding(MarketBoard& board, std::string_view symbol, double funding, std::int64_t next_funding,
                   std::int64_t ts) {
  if (!types::is_plain_symbol(symbol)) {
    return;
  }
  auto& tick = board_entry(board, symbol);
  tick.funding = funding;
  tick.next_funding = next_funding;
  // Funding must not renew the age of an existing price, or a symbol whose ticker stopped would
  // keep passing is_fresh.
  if (tick.ts == 0) {
    tick.ts = ts;
  }
}

boost::json::object build_market_board(const MarketBoard& board, std::int64_t now_ms) {
  std::vector<std::pair<std::string_view, const MarketTick*>> fresh;
  fresh.reserve(board.ticks.size());
  for (const auto& [symbol, tick] : board.ticks) {
    if (is_fresh(tick, now_ms)) {
      fresh.emplace_back(symbol, &tick);
    }
  }
  // The map has no order of its own; without the sort the rows could change places between
  // replies.
  std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  boost::json::array rows;
  rows.reserve(fresh.size());
  for (const auto& [symbol, tick] : fresh) {
    rows.emplace_back(boost::json::array{
        boost::json::string(symbol), types::f64_value(tick->price), types::f64_value(tick->chg24_pct),
        types::f64_value(tick->vol24_usd), types::f64_value(tick->funding), tick->next_funding,
        types::f64_value(board.funding_hours_of(symbol)), board.tradfi.contains(symbol)});
  }
  return boost::json::object{{"ts", now_ms}, {"rows", std::move(rows)}};
}

}  // namespace kestrune::feeds
