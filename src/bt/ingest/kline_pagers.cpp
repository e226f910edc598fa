/*
 * Walks one gap of klines page by page and hands the rows inside it to the caller's sink. Both
 * pagers take the same steps: fetch, parse the whole page, check that it moves the paging on, trim
 * it, pass it on, then decide whether to continue. Progress and page size are judged on the page
 * as answered, not on the trimmed rows.
 */
#include "bt/ingest/kline_pagers.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_klines.hpp"
#include "bt/binance/kline_rows.hpp"
#include "bt/bitunix/bitunix_klines.hpp"

namespace kestrune::bt {
namespace kline_pagers {

using Paged = std::expected<void, std::string>;

// The end is exclusive: a bar that opens exactly at `gap.end` is dropped.
void keep_in_gap(std::vector<Candle>& rows, const KlineGap& gap) {
  std::erase_if(rows, [&](const Candle& row) { return row.open_time < gap.start || row.open_time >= gap.end; });
}

// The start of the bar after `open_time`; a time no bar can follow stays put, which ends the paging.
std::int64_t next_bar(std::int64_t open_time, std::int64_t bar_ms) {
  // Comparing against the maximum less one bar avoids signed overflow in the addition.
  return open_time > std::numeric_limits<std::int64_t>::max() - bar_ms ? open_time : open_time + bar_ms;
}

// The answer's value, none when a 400 or 404 may end the gap, or the client's error.
boost::asio::awaitable<std::expected<std::optional<boost::json::value>, std::string>> fetch(BinanceClient client,
                                                                                          std::string url,
                                                                                          bool missing_ok) {
  // Only this call can yield an empty optional; the plain one below gives a value or an error.
  if (missing_ok) {
    co_return co_await binance_get(std::move(client), std::move(url), true);
  }
  auto value = co_await binance_get_json(std::move(client), std::move(url));
  if (!value) {
    co_return std::unexpected(std::move(value.error()));
  }
  co_return std::optional(std::move(*value));
}

}  // namespace kline_pagers

std::string page_not_advanced(std::int64_t cursor_ms) { return fmt::format("page did not advance past {}", cursor_ms); }

// `gap` is copied, but its symbol and interval are views, so the caller's texts must live until
// the paging ends.
boost::asio::awaitable<std::expected<void, std::string>> page_binance_klines(BinanceClient client, bool spot,
                                                                             bool missing_ok, KlineGap gap,
                                                                             KlinePageSink take) {
  for (std::int64_t cursor = gap.start;;) {
    const auto url = adapters::binance_klines_url(
        {.spot = spot,
         .symbol = gap.symbol,
         .interval = gap.interval,
         .window = {.start_ms = cursor, .end_ms = gap.end - 1, .limit = binance_kline_page}});
    auto answer = co_await kline_pagers::fetch(client, url, missing_ok);
    if (!answer) {
      co_return std::unexpected(std::move(answer.error()));
    }
    // Pages taken before this answer stay with the caller, and the gap counts as finished.
    if (!answer->has_value()) {
      co_return kline_pagers::Paged{};
    }
    const auto* elements = (*answer)->if_array();
    if (elements == nullptr) {
      co_return std::unexpected(fmt::format("unexpected {}klines response: {}", spot ? "spot " : "",
                                            boost::json::serialize(**answer)));
    }
    if (elements->empty()) {
      co_return kline_pagers::Paged{};
    }
    auto rows = collect_binance_klines(*elements);
    if (!rows) {
      co_return std::unexpected(std::move(rows.error()));
    }
    // The last row sets the next start, so the answer is expected in ascending order. With
    // minutes, a last open time of 120000 gives 180000.
    const auto next = kline_pagers::next_bar(rows->back().open_time, gap.bar_ms);
    // Without this check, a peer that repeats an old page would keep the loop running.
    if (next <= cursor) {
      co_return std::unexpected(page_not_advanced(cursor));
    }
    kline_pagers::keep_in_gap(*rows, gap);
    // The sink is promised rows, so a page that lies wholly outside the gap is skipped, yet it
    // still moves the cursor.
    if (!rows->empty()) {
      if (auto taken = take(*rows); !taken) {
        co_return taken;
      }
    }
    cursor = next;
    if (static_cast<std::int64_t>(elements->size()) < binance_kline_page || cursor >= gap.end) {
      co_return kline_pagers::Paged{};
    }
  }
}

boost::asio::awaitable<std::expected<void, std::string>> page_bitunix_klines(BitunixClient client, KlineGap gap,
                                                                             KlinePageSink take) {
  // Empty for the first page, which has no earlier one to be compared with.
  std::optional<std::int64_t> last_earliest;
  for (std::int64_t end_time = gap.end - 1;;) {
    auto answer = co_await bitunix_get(client, bitunix_kline_url(gap.symbol, gap.interval, end_time));
    if (!answer) {
      co_return std::unexpected(std::move(answer.error()));
    }
    // A missing object, member or list at any level ends as the same null pointer and the same
    // error.
    const auto* envelope = answer->if_object();
    const auto* data = envelope != nullptr ? envelope->if_contains("data") : nullptr;
    const auto* elements = data != nullptr ? data->if_array() : nullptr;
    if (elements == nullptr) {
      co_return std::unexpected(std::string("bad kline response"));
    }
    if (elements->empty()) {
      co_return kline_pagers::Paged{};
    }
    auto rows = collect_bitunix_klines(*elements);
    if (!rows) {
      co_return std::unexpected(std::move(rows.error()));
    }
    // Sorting makes the front row the earliest whatever the order of the answer, and gives the
    // sink ascending rows.
    sort_candles_by_time(*rows);
    const auto earliest = rows->front().open_time;
    // Each page must reach further back: after an earliest bar of 600000, a page whose earliest is
    // 600000 or later fails.
    if (last_earliest && earliest >= *last_earliest) {
      co_return std::unexpected(page_not_advanced(end_time));
    }
    kline_pagers::keep_in_gap(*rows, gap);
    if (!rows->empty()) {
      if (auto taken = take(*rows); !taken) {
        co_return taken;
      }
    }
    // A short page is taken as the start of the history, so nothing older is asked for.
    if (static_cast<std::int64_t>(elements->size()) < bitunix_kline_page || earliest <= gap.start) {
      co_return kline_pagers::Paged{};
    }
    last_earliest = earliest;
    // One millisecond before the earliest bar keeps that bar out of the next page. Here `earliest`
    // is above `gap.start`, so the new end is still inside the gap.
    end_time = earliest - 1;
  }
}

}  // namespace kestrune::bt
