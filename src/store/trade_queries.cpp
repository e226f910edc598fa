/*
 * Reads stored trades back out of SQLite as batches, lists, candles, gaps between consecutive
 * times, single marks and yes/no answers. Replay and the gap search open a connection of their own
 * and leave the store's mutex free; the other queries hold the mutex and use cached statements.
 * Queries that return trades or candles go through each_row, where one unreadable row or failed
 * step turns the whole result into an error. The gap, mark and existence queries report no error,
 * so their callers cannot tell a failure from missing data.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>

#include <map>

#include "store/bigtrades.hpp"
#include "store/rows.hpp"
#include "store/store.hpp"
#include "store/store_impl.hpp"
#include "store/trade_bucket.hpp"

namespace kestrune::store {
namespace {

using types::Trade;

constexpr const char* unreadable_trade_row = "stored trade row has a value of the wrong type";

// Stored sides are the record's side with the low bit inverted: a stored 1 is a buy.
std::uint8_t side_from_stored(std::int64_t stored) { return stored == 1 ? 0 : 1; }

// A source number is twice the venue's position plus 1 for spot: 5 gives venue_at(2), and its low
// bit marks the trade as spot.
types::VenueId venue_from_source(std::int64_t source) { return types::venue_at(source / 2); }

// The raw column values, kept apart from Trade so that load_trades can test src against its mask
// before it builds a Trade and copies the symbol.
struct TradeRow {
  std::int64_t ts = 0;
  std::int64_t src = 0;
  double px = 0;
  double sz = 0;
  std::int64_t side = 0;
  std::int64_t id = 0;

  Trade to_trade(const std::string& symbol) const {
    return Trade{.symbol = symbol,
                 .px = px,
                 .sz = sz,
                 .ts = ts,
                 .id = id,
                 .spot = (src & 1) != 0,
                 .side = side_from_stored(side),
                 .venue = venue_from_source(src)};
  }
};

// Columns ts, src, px, sz, side, id.
std::expected<TradeRow, std::string> read_trade_row(SQLite::Statement& row) {
  const auto ts = read_integer(row, 0);
  const auto src = read_integer(row, 1);
  const auto px = read_real(row, 2);
  const auto sz = read_real(row, 3);
  const auto side = read_integer(row, 4);
  const auto id = read_integer(row, 5);
  // Tests presence, not value: a stored 0 passes, while a NULL or a wrong storage class in one
  // column rejects the row.
  if (!ts || !src || !px || !sz || !side || !id) {
    return std::unexpected(unreadable_trade_row);
  }
  // Filled by position, so the fields of TradeRow, the reads above and the SELECT lists must keep
  // the same order.
  return TradeRow{*ts, *src, *px, *sz, *side, *id};
}

std::string failure_text(const std::runtime_error& e) { return e.what(); }

// Hands every row to read, which returns false for a row it cannot read; a failed step or such a row ends
// the query with an error.
template <typename Read>
std::expected<void, std::string> each_row(SQLite::Statement& query, Read read) {
  for (;;) {
    // The checked step keeps a failure apart from the end of the rows; with next_row a read cut
    // short would look complete.
    auto more = next_row_checked(query);
    if (!more) {
      return std::unexpected(more.error());
    }
    if (!*more) {
      return {};
    }
    if (!read(query)) {
      // The query stops in the middle of its result here, so the reset ends the read; tryReset
      // gives a code where reset would throw.
      query.tryReset();
      return std::unexpected(unreadable_trade_row);
    }
  }
}

}  // namespace

// Holds at most one batch in memory. An error can come after the handler has already received
// earlier batches; the trades still collected at that point are not handed over.
std::expected<std::size_t, std::string> Store::replay_trades(const std::string& symbol, std::int64_t from,
                                                             std::size_t batch_size, const TradeBatchHandler& handler) {
  auto conn = open_connection(impl_->path, impl_->options.writer.busy_wait);
  if (!conn) {
    return std::unexpected(conn.error());
  }
  try {
    SQLite::Statement query(**conn, "SELECT ts,src,px,sz,side,id FROM trades WHERE sym=? AND ts>=? ORDER BY ts");
    SQLite::bind(query, symbol, from);
    std::size_t read = 0;
    std::vector<Trade> batch;
    batch.reserve(batch_size);
    const std::string no_symbol;
    auto done = each_row(query, [&](SQLite::Statement& row) {
      const auto trade = read_trade_row(row);
      if (!trade) {
        return false;
      }
      batch.push_back(trade->to_trade(no_symbol));
      ++read;
      // A batch_size of 0 also passes this test after one trade, so the handler then gets trades
      // one by one.
      if (batch.size() >= batch_size) {
        // The exchange leaves a new vector without capacity, hence the reserve that follows.
        handler(std::exchange(batch, {}));
        batch.reserve(batch_size);
      }
      return true;
    });
    if (!done) {
      return std::unexpected(done.error());
    }
    // Five rows with a batch_size of 2 arrive as 2, 2 and 1. With four rows nothing is left here,
    // and with none the handler is not called.
    if (!batch.empty()) {
      handler(std::move(batch));
    }
    return read;
  } catch (const std::runtime_error& e) {
    return std::unexpected(failure_text(e));
  }
}

std::expected<std::vector<Trade>, std::string> Store::load_trades(const std::string& symbol, std::int64_t from,
                                                                  std::int64_t to, double min_notional,
                                                                  std::int64_t limit, std::uint32_t mask) {
  // The writer copies a trade to bigtrades only from this notional up, so a lower minimum has to
  // scan the trades table.
  const bool big = min_notional >= big_trade_notional;
  ConnectionLock lock(*impl_);
  try {
    auto& query = lock.statements().get(
        big ? "SELECT ts,src,px,sz,side,id FROM bigtrades WHERE sym=? AND ts>=? AND ts<? AND px*sz>=? "
              "ORDER BY ts LIMIT ?"
            : "SELECT ts,src,px,sz,side,id FROM trades WHERE sym=? AND ts>=? AND ts<? AND px*sz>=? "
              "ORDER BY ts LIMIT ?");
    SQLite::bind(query, symbol, from, to, min_notional, limit);
    std::vector<Trade> trades;
    auto done = each_row(query, [&](SQLite::Statement& row) {
      const auto trade = read_trade_row(row);
      if (!trade) {
        return false;
      }
      // Bit n of the mask admits source n: mask 5 keeps sources 0 and 2. The & 31 keeps the shift
      // within the mask's 32 bits, so source 32 would share bit 0. Since LIMIT has already been
      // applied, the result can be shorter than limit even when more matching trades are stored.
      if (((mask >> (trade->src & 31)) & 1U) != 0) {
        trades.push_back(trade->to_trade(symbol));
      }
      return true;
    });
    if (!done) {
      return std::unexpected(done.error());
    }
    return trades;
  } catch (const std::runtime_error& e) {
    return std::unexpected(failure_text(e));
  }
}

// Works in two passes under one lock: the source's own trades build the candles, then the spot
// trades are summed by bucket and joined on the bucket's start. A from inside a bucket gives a
// first candle made of only part of its trades.
std::expected<std::vector<types::LiveCandle>, std::string> Store::trades_range(const std::string& symbol,
                                                                               types::SourceId source,
                                                                               std::int64_t bucket_ms,
                                                                               std::int64_t from, std::int64_t to) {
  constexpr int spot_source = types::source_id(types::venue_with(&types::VenueInfo::spot_volume_source), /*spot=*/true);
  ConnectionLock lock(*impl_);
  try {
    std::vector<types::LiveCandle> candles;
    auto& own =
        lock.statements().get("SELECT ts,px,sz,side FROM trades WHERE sym=? AND src=? AND ts>=? AND ts<? ORDER BY ts");
    SQLite::bind(own, symbol, static_cast<int>(source), from, to);
    auto done = each_row(own, [&](SQLite::Statement& row) {
      const auto ts = read_integer(row, 0);
      const auto px = read_real(row, 1);
      const auto sz = read_real(row, 2);
      const auto side = read_integer(row, 3);
      if (!ts || !px || !sz || !side) {
        return false;
      }
      // With a bucket_ms of 60000, a trade at 125000 falls in the bucket that starts at 120000.
      const std::int64_t t = bucket_start(*ts, bucket_ms);
      const double taker_buy = *side == 1 ? *sz : 0.0;
      // Rows come in time order, so a trade belongs to the last candle or starts a new one. This
      // relies on the ORDER BY; a bucket without trades gets no candle.
      if (!candles.empty() && candles.back().t == t) {
        auto& candle = candles.back();
        candle.h = std::max(candle.h, *px);
        candle.l = std::min(candle.l, *px);
        candle.c = *px;
        candle.v += *sz;
        candle.tb += taker_buy;
      } else {
        candles.push_back({.t = t, .o = *px, .h = *px, .l = *px, .c = *px, .v = *sz, .tb = taker_buy});
      }
      return true;
    });
    if (!done) {
      return std::unexpected(done.error());
    }
    struct SpotVolume {
      double volume = 0;
      double taker_buy = 0;
    };
    std::map<std::int64_t, SpotVolume> spot;
    auto& spot_rows =
        lock.statements().get("SELECT ts,sz,side FROM trades WHERE sym=? AND src=? AND ts>=? AND ts<? ORDER BY ts");
    SQLite::bind(spot_rows, symbol, spot_source, from, to);
    done = each_row(spot_rows, [&](SQLite::Statement& row) {
      const auto ts = read_integer(row, 0);
      const auto sz = read_real(row, 1);
      const auto side = read_integer(row, 2);
      if (!ts || !sz || !side) {
        return false;
      }
      // Cut by the same bucket_start as the candles, so the keys match candle.t exactly; a new
      // bucket starts from zero sums.
      auto& bucket = spot[bucket_start(*ts, bucket_ms)];
      bucket.volume += *sz;
      bucket.taker_buy += *side == 1 ? *sz : 0.0;
      return true;
    });
    if (!done) {
      return std::unexpected(done.error());
    }
    // Candles decide which buckets are returned: spot volume in a bucket without a candle is left
    // out, and a candle without spot trades keeps its default sv and stb.
    for (auto& candle : candles) {
      if (const auto found = spot.find(candle.t); found != spot.end()) {
        candle.sv = found->second.volume;
        candle.stb = found->second.taker_buy;
      }
    }
    return candles;
  } catch (const std::runtime_error& e) {
    return std::unexpected(failure_text(e));
  }
}

std::vector<std::pair<std::int64_t, std::int64_t>> Store::find_trade_gaps(const std::string& symbol,
                                                                          types::SourceId source, std::int64_t from,
                                                                          std::int64_t min_gap) {
  using Gap = std::pair<std::int64_t, std::int64_t>;
  // On a connection of its own, without the store's mutex: in a busy market the scan reads seconds of two
  // hours' trades, and under the mutex every other query of the store, a stream's insert among them, waited.
  auto conn = open_connection(impl_->path, impl_->options.writer.busy_wait);
  if (!conn) {
    return {};
  }
  try {
    // The first row has no previous time, so its comparison is NULL and it drops out; a gap that
    // began before from is therefore not reported. Times 100, 200 and 900 with a min_gap of 500
    // give (200, 900); a distance of exactly 500 would not count.
    SQLite::Statement query(**conn,
                            "SELECT prev, ts FROM (SELECT ts, LAG(ts) OVER (ORDER BY ts) AS prev FROM trades "
                            "WHERE sym=? AND src=? AND ts>=?) WHERE ts-prev > ? ORDER BY ts");
    SQLite::bind(query, symbol, static_cast<int>(source), from, min_gap);
    // A pair that does not read is skipped, and a failed step ends the list with the gaps found so
    // far.
    return collect_rows<Gap>(query, read_integer_pair);
  } catch (const std::runtime_error&) {
    return {};
  }
}

namespace {

// The id and time of the one row a query of one source's trades around a time finds.
std::optional<TradeMark> trade_mark(Store::Impl& impl, const char* sql, const std::string& symbol,
                                    types::SourceId source, std::int64_t ts) {
  // The sql must select id then ts and take symbol, source and time in that order. A statement
  // that does not prepare or bind gives the empty fallback.
  return locked_query(impl, std::optional<TradeMark>{}, [&](StatementCache& cache) -> std::optional<TradeMark> {
    auto& query = cache.get(sql);
    SQLite::bind(query, symbol, static_cast<int>(source), ts);
    if (!next_row(query)) {
      return std::nullopt;
    }
    const auto id = read_integer(query, 0);
    const auto time = read_integer(query, 1);
    if (!id || !time) {
      return std::nullopt;
    }
    return TradeMark{*id, *time};
  });
}

}  // namespace

std::optional<TradeMark> Store::last_trade_before(const std::string& symbol, types::SourceId source,
                                                  std::int64_t before) {
  // The bound is exclusive, so a trade at before itself is not found. Descending order makes the
  // single row the newest; among trades of the same time the query sets no order.
  return trade_mark(*impl_, "SELECT id, ts FROM trades WHERE sym=? AND src=? AND ts<? ORDER BY ts DESC LIMIT 1",
                    symbol, source, before);
}

std::optional<TradeMark> Store::first_trade_after(const std::string& symbol, types::SourceId source,
                                                  std::int64_t after) {
  return trade_mark(*impl_, "SELECT id, ts FROM trades WHERE sym=? AND src=? AND ts>? ORDER BY ts LIMIT 1", symbol,
                    source, after);
}

bool Store::has_trades(const std::string& symbol) {
  return locked_query(*impl_, false, [&](StatementCache& sql) {
    auto& query = sql.get("SELECT 1 FROM trades WHERE sym=? LIMIT 1");
    SQLite::bind(query, symbol);
    // One row is enough for the answer, so the query stops there; a failed step also reads as
    // false.
    return next_row(query);
  });
}

bool Store::has_other_source_trades(const std::string& symbol, std::int64_t after, std::int64_t before,
                                    types::SourceId source) {
  return locked_query(*impl_, false, [&](StatementCache& sql) {
    // Both time bounds are exclusive: trades at after or before themselves do not count.
    auto& query = sql.get("SELECT 1 FROM trades WHERE sym=? AND ts>? AND ts<? AND src!=? LIMIT 1");
    SQLite::bind(query, symbol, after, before, static_cast<int>(source));
    return next_row(query);
  });
}

}  // namespace kestrune::store
