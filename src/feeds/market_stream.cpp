/*
 * Keeps the board filled from Binance. The stream loop seeds the board over REST, connects,
 * applies frames until the connection ends, then waits out the backoff and starts again with a new
 * seed. A second loop replaces the TradFi set and the funding intervals. Answers are fetched and
 * parsed before the board lock is taken, so the lock is held just for the write and not across a
 * co_await.
 */
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "adapters/binance/binance_market_feed.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "feeds/feed_hub.hpp"
#include "feeds/market_tasks.hpp"
#include "limits/fetch.hpp"
#include "log/log.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_backoff.hpp"
#include "net/ws_client.hpp"
#include "net/ws_stream.hpp"
#include "types/tradfi.hpp"

namespace kestrune::feeds {
namespace {

// The limiter and the URL are taken by value, so the coroutine's frame owns them while the request
// is suspended.
boost::asio::awaitable<limits::JsonResult> scan_get(std::shared_ptr<limits::Limiter> limiter, std::string url,
                                                         std::size_t max_bytes) {
  co_return co_await limits::fetch::get(*limiter, std::move(url), limits::Lane::scan, max_bytes);
}

struct SeedAnswer {
  enum class Kind { tickers, premium } kind = Kind::tickers;
  limits::JsonResult result;
};

// A failed read is sent as well; the receiver tells it apart by the result inside the answer.
boost::asio::awaitable<void> seed_read(std::shared_ptr<limits::Limiter> limiter, std::string url,
                                       SeedAnswer::Kind kind, net::Sender<SeedAnswer> out) {
  // Member by member: g++ 12 mishandles a co_await inside a braced initialiser and a temporary argument of a
  // coroutine inside a co_await expression, destroying the answer's JSON under its new owner.
  auto result = co_await scan_get(std::move(limiter), std::move(url), market_list_max_bytes);
  SeedAnswer answer;
  answer.kind = kind;
  answer.result = std::move(result);
  co_await out.send(std::move(answer));
}

void apply_rows(MarketBoard& board, const adapters::MarketRows& rows, std::int64_t now_ms) {
  // A row without a time of its own (ts 0) is stamped with now; a ticker stored with 0 would count
  // as stale at once.
  for (const auto& row : rows.tickers) {
    apply_ticker(board, row.symbol, row.price, row.change_pct, row.volume_usd, row.ts == 0 ? now_ms : row.ts);
  }
  for (const auto& row : rows.fundings) {
    apply_funding(board, row.symbol, row.funding, row.next_funding, row.ts == 0 ? now_ms : row.ts);
  }
}

// Reads one connection until it fails, applying every data message; true when one came.
boost::asio::awaitable<bool> follow_stream(FeedHub& hub, MarketFeed& feed, net::WsConnection connection,
                                           const std::string& url, const StreamTiming& timing,
                                           net::WsBackoff& backoff) {
  bool live_here = false;
  const auto on_frame = [&](const net::WsFrame& frame, net::WsFrameTaken) -> boost::asio::awaitable<net::WsStreamStep> {
    // Frames that are not text, and texts the parser finds no rows in, are passed over: they do
    // not make the connection count as live.
    const auto rows = frame.kind == net::WsFrameKind::text ? adapters::binance_market_frame(frame.payload)
                                                           : std::nullopt;
    if (!rows) {
      co_return std::nullopt;
    }
    // The backoff is reset on the first data message and not on connecting, so a server that
    // accepts but sends nothing does not shorten the next wait.
    if (!live_here) {
      live_here = true;
      backoff.reset();
      feed.connected = true;
      log::info(market_target, "overview feed: market stream live ({})", url);
    }
    feed.with_board([&](MarketBoard& board) { apply_rows(board, *rows, hub.clock().now_ms()); });
    co_return std::nullopt;
  };
  net::WsStreamRules rules{.idle = timing.read_timeout, .idle_text = "silent"};
  net::WsStreamHandlers handlers{.on_frame = on_frame};
  (void)co_await net::read_ws_stream(connection, std::move(rules), std::move(handlers));
  co_return live_here;
}

}  // namespace

boost::asio::awaitable<void> seed_market_board(FeedHub& hub, MarketFeed& feed) {
  // The two reads are tasks of the hub, so its stop waits for them as for the stream task itself.
  auto [sender, receiver] = net::channel<SeedAnswer>(2);
  // This read gets a copy of the sender and the next one the original. A sender left in this frame
  // would keep the loop below waiting after both answers.
  hub.spawn(seed_read(hub.limiter(), adapters::binance_ticker_24h_url(false), SeedAnswer::Kind::tickers, sender));
  // The channel ends once both reads have answered or gone.
  hub.spawn(
      seed_read(hub.limiter(), adapters::binance_premium_index_url(), SeedAnswer::Kind::premium, std::move(sender)));
  std::optional<limits::JsonResult> tickers;
  std::optional<limits::JsonResult> premium;
  // The answers may come in either order, so the kind picks the slot. A read that went away
  // without answering leaves its slot empty.
  for (;;) {
    auto answer = co_await receiver.recv();
    if (!answer) {
      break;
    }
    (answer->kind == SeedAnswer::Kind::tickers ? tickers : premium) = std::move(answer->result);
  }
  const auto now_ms = hub.clock().now_ms();
  adapters::MarketRows rows;
  // The outer optional says that an answer came, the inner result that it succeeded. If one read
  // fails, the rows of the other are still applied.
  if (tickers && *tickers) {
    rows.tickers = adapters::binance_ticker_rows(**tickers, now_ms);
  }
  if (premium && *premium) {
    rows.fundings = adapters::binance_funding_rows(**premium, now_ms);
  }
  // Both lists go in under one lock, so no reader sees the new prices with the old funding.
  feed.with_board([&](MarketBoard& board) { apply_rows(board, rows, now_ms); });
}

boost::asio::awaitable<void> run_market_stream(FeedHub& hub, std::shared_ptr<MarketFeed> feed, StreamTiming timing) {
  const auto urls = adapters::binance_market_stream_urls();
  net::WsBackoff backoff = timing.backoff;
  std::size_t attempt = 0;
  for (;;) {
    // The remainder wraps round the list: with two URLs, attempts 0, 1 and 2 take the first, the
    // second and the first again.
    const auto& url = urls[attempt % urls.size()];
    // Seeding comes before every connection, not just the first, so that prices missed while the
    // stream was down are caught up even if connecting fails.
    co_await seed_market_board(hub, *feed);
    feed->seeded = true;
    bool live_here = false;
    net::WsConnectOptions options{.timeout = timing.connect_timeout};
    auto connection = co_await net::ws_connect(url, options);
    if (connection) {
      live_here = co_await follow_stream(hub, *feed, std::move(*connection), url, timing, backoff);
    }
    // Cleared on both paths, after a lost connection and after a failed connect.
    feed->connected = false;
    // A URL that delivered data is tried again; only a round without data moves on to the next
    // one.
    if (!live_here) {
      ++attempt;
    }
    // The cast drops fractions, so a wait below one second is logged as 0s.
    log::warn(market_target, "overview feed: market stream down, retrying in {}s",
              std::chrono::duration_cast<std::chrono::seconds>(backoff.current()).count());
    co_await net::sleep(backoff.take());
  }
}

// The two halves are independent: a failed read leaves its part of the board as it was, and the
// other is still tried.
boost::asio::awaitable<void> refresh_symbol_sets_once(FeedHub& hub, MarketFeed& feed) {
  auto info_url = adapters::binance_exchange_info_url();
  const auto info = co_await scan_get(hub.limiter(), std::move(info_url), exchange_info_max_bytes);
  if (info) {
    types::learn_tradfi_symbols(adapters::binance_tradfi_listings(*info), types::TradfiCache::instance(), hub.clock());
    auto symbols = adapters::binance_tradfi_symbols(*info);
    // The set is built outside the lock and replaces the old one whole, so symbols no longer
    // listed drop out.
    SymbolSet tradfi(std::make_move_iterator(symbols.begin()), std::make_move_iterator(symbols.end()));
    feed.with_board([&](MarketBoard& board) { board.tradfi = std::move(tradfi); });
  }
  auto funding_url = adapters::binance_funding_info_url();
  const auto funding = co_await scan_get(hub.limiter(), std::move(funding_url), market_list_max_bytes);
  if (funding) {
    const auto hours = adapters::binance_funding_hours(*funding);
    // An empty table is not stored, since it would put every symbol back on the default interval.
    if (!hours.empty()) {
      SymbolMap<double> table(hours.begin(), hours.end());
      feed.with_board([&](MarketBoard& board) { board.funding_hours = std::move(table); });
    }
  }
}

boost::asio::awaitable<void> refresh_symbol_sets(FeedHub& hub, std::shared_ptr<MarketFeed> feed) {
  for (;;) {
    co_await refresh_symbol_sets_once(hub, *feed);
    // The period runs from the end of a pass, so passes start an hour plus their own duration
    // apart.
    co_await net::sleep(symbol_sets_period);
  }
}

}  // namespace kestrune::feeds
