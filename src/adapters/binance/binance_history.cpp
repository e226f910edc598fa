// The trade-history operations of the Binance adapter: aggregate trades paged by time, then by identifier.
#include "adapters/binance/binance_adapter.hpp"

#include <fmt/format.h>

#include "adapters/binance/binance_rows.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "types/checked_math.hpp"

namespace kestrune::adapters {
namespace {

constexpr double spot_agg_trades_weight = 4;
constexpr double perp_agg_trades_weight = 20;
// A page with fewer rows is taken as the last one, so this must equal the page size that the
// trades address asks for.
constexpr std::size_t full_page = 1000;
// With pages of 1000 rows, one trades_after call gathers at most 30,000 trades.
constexpr std::size_t trades_after_max_pages = 30;

double agg_trades_weight(bool spot) {
  return spot ? spot_agg_trades_weight : perp_agg_trades_weight;
}

// The cursor after a full page: the identifier after its last trade, or none when that would not move
// forward (rows without identifiers, or a page repeated), which would otherwise restart from the beginning
// of the history or ask the same page again.
std::optional<std::int64_t> next_cursor(const std::vector<types::Trade>& trades, std::int64_t cursor) {
  // trades must not be empty; both callers get here only after a full page. sat_add keeps the
  // largest identifier from overflowing. With cursor 5000, a last identifier of 5999 gives 6000,
  // while a last identifier of 4999 gives 5000, which is no step forward, so none.
  const auto next = types::sat_add(trades.back().id, 1);
  if (next < 2 || next <= cursor) {
    return std::nullopt;
  }
  return next;
}

}  // namespace

VenueCall<std::vector<types::Trade>> BinanceAdapter::recent_trades(bool spot, std::string symbol,
                                                                   std::int64_t after_id, std::int64_t since_ms) {
  // An until_id of 0 means no upper bound, since trades_after applies one from 1 upwards.
  co_return co_await trades_after(spot, std::move(symbol), after_id, since_ms, /*until_id=*/0);
}

// An after_id of 1 or more pages by identifier from the first request and leaves since_ms unused;
// a lower one starts by time and changes to identifiers after the first full page. Binance's
// fromId is inclusive, so the trade after_id itself can be in the result.
VenueCall<std::vector<types::Trade>> BinanceAdapter::trades_after(bool spot, std::string symbol,
                                                                  std::int64_t after_id, std::int64_t since_ms,
                                                                  std::int64_t until_id) {
  std::int64_t cursor = after_id;
  std::vector<types::Trade> trades;
  for (std::size_t request = 0; request < trades_after_max_pages; ++request) {
    const auto paging = cursor < 1 ? fmt::format("startTime={}", since_ms) : fmt::format("fromId={}", cursor);
    auto answer = co_await get(binance_agg_trades_url(spot, symbol, paging), agg_trades_weight(spot));
    if (!answer) {
      // A failure on a later page also discards the trades gathered before it.
      co_return std::unexpected(answer.error());
    }
    if (!answer->is_array()) {
      break;
    }
    const auto& rows = answer->get_array();
    for (const auto& row : rows) {
      trades.push_back(binance_agg_trade_row(row, symbol, spot));
    }
    if (rows.size() < full_page) {
      break;
    }
    const auto next = next_cursor(trades, cursor);
    // Stops once the next page would start at or beyond until_id: with until_id 6000 and a last
    // trade of 5999, another request could add nothing.
    if (!next || (until_id >= 1 && *next >= until_id)) {
      break;
    }
    cursor = *next;
  }
  // The last page can run past until_id, so identifiers from until_id on are removed here;
  // until_id itself is excluded.
  if (until_id >= 1) {
    std::erase_if(trades, [until_id](const types::Trade& trade) { return trade.id >= until_id; });
  }
  co_return trades;
}

// Collects the trades from from_ms to to_ms, both included. complete is set when a trade later
// than to_ms or a page that is not full shows that the range has ended, but not when page_limit
// runs out or the cursor cannot advance; then the caller has only the first part of the range.
VenueCall<TradesPage> BinanceAdapter::trades_between(bool spot, std::string symbol, std::int64_t from_ms,
                                                     std::int64_t to_ms, std::uint32_t page_limit) {
  TradesPage page;
  std::int64_t cursor = 0;
  for (std::uint32_t request = 0; request < page_limit; ++request) {
    // Requests by identifier carry no end time, so from the second page on it is the timestamp
    // check below that ends the range.
    const auto paging = cursor < 1 ? fmt::format("startTime={}&endTime={}", from_ms, to_ms)
                                   : fmt::format("fromId={}", cursor);
    auto answer = co_await get(binance_agg_trades_url(spot, symbol, paging), agg_trades_weight(spot));
    if (!answer) {
      co_return std::unexpected(answer.error());
    }
    // As a named object, no_rows lets rows refer to either array without copying the answer's.
    const boost::json::array no_rows;
    const auto& rows = answer->is_array() ? answer->get_array() : no_rows;
    for (const auto& row : rows) {
      auto trade = binance_agg_trade_row(row, symbol, spot);
      // Returning at the first later trade relies on the rows being in time order. A trade exactly
      // at to_ms is kept.
      if (trade.ts > to_ms) {
        page.complete = true;
        co_return page;
      }
      page.trades.push_back(std::move(trade));
    }
    if (rows.size() < full_page) {
      page.complete = true;
      co_return page;
    }
    // Every row of this page was added, so the last collected trade is also the page's last row.
    const auto next = next_cursor(page.trades, cursor);
    if (!next) {
      co_return page;  // stuck before the range's end
    }
    cursor = *next;
  }
  co_return page;
}

}  // namespace kestrune::adapters
