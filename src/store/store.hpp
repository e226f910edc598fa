// The market store "tallowmere.db": trades and big trades, open interest, funding, positioning, candles with
// their coverage, liquidations, the overview feed and the key-value table, in one SQLite file. One per
// process, shared by reference count. Every query runs on the calling thread under the store's mutex; trades
// are written by the store's own writer thread.
#pragma once

#include <string_view>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "store/liq_row.hpp"
#include "store/trade_writer.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::store {

struct StoreOptions {
  WriterTiming writer;
};

// A feed filter: rows whose data holds `exclude` are left out unless their data also holds `unless`.
struct FeedFilter {
  std::string exclude;
  std::string unless;
};

// The newest stored trade of one source before a time: where that source's stream resumes.
struct TradeMark {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  bool operator==(const TradeMark&) const = default;
};

// Every stored trade handed over in time order, in batches of the size asked for (the last one may be short).
using TradeBatchHandler = std::function<void(std::vector<types::Trade> batch)>;

class Store {
public:
  static constexpr std::string_view state_name = "h";

  struct Impl;
  explicit Store(std::unique_ptr<Impl> impl);
  // Stops the big-trades rebuild between chunks and closes the writer, which writes what it holds.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const;
  // The file came with a write-ahead log that no clean close had folded in: the last run did not stop cleanly.
  bool opened_after_unclean_stop() const;
  // SQLite's quick check, on a connection of its own; the error is what it found. Blocking, any thread.
  std::expected<void, std::string> quick_check();

  // Trade writer: never blocks on the disk; flush_writer waits up to 5 s for the buffer to be committed.
  void queue_trade(const types::Trade& trade);
  void queue_trades(types::TradeBatch trades);
  void flush_writer();
  // Every trade the writer could not store since the open (its full queue refused it, or the disk its batch),
  // and while it is losing them, why and since when.
  std::uint64_t writer_dropped() const;
  WriterLoss writer_loss() const;
  // What each source lost, handed over once writing resumed: see TradeWriter::take_lost_windows.
  std::vector<LostWindow> take_lost_windows();

  // Key-value table. kv_list matches with LIKE: ASCII case is ignored, and "_" and "%" in the prefix match
  // any character and any run of characters. A write that fails leaves the stored row as it was and says so:
  // "market store: cannot write \"{key}\": {SQLite's text}".
  std::optional<std::string> kv_get(const std::string& key);
  std::expected<void, std::string> kv_set(const std::string& key, const std::string& value);
  std::expected<void, std::string> kv_del(const std::string& key);
  std::vector<std::pair<std::string, std::string>> kv_list(const std::string& prefix);

  // Overview feed events.
  void insert_feed(std::int64_t ts, const std::string& kind, const std::string& sym, const std::string& data);
  std::vector<std::string> recent_feed(const std::string& kind, std::int64_t since, std::int64_t limit);
  std::vector<std::string> feed_range(const std::string& kind, const std::string& sym, std::int64_t from,
                                      std::int64_t to);
  std::vector<std::string> feed_for_symbol(const std::string& kind, const std::string& sym,
                                           const std::optional<FeedFilter>& filter, std::int64_t limit);
  std::vector<std::pair<std::int64_t, std::string>> feed_rows_since(const std::string& kind, std::int64_t since);
  std::int64_t count_feed(const std::string& kind, std::int64_t from, std::int64_t to);
  void update_feed_row(std::int64_t rowid, const std::string& data);
  void delete_feed_row(std::int64_t rowid);
  void prune_feed(std::int64_t cutoff);

  // Open interest; points without usd > 0 and base > 0 are not stored.
  void save_oi(const types::OiPoint& point);
  void save_oi_batch(std::span<const types::OiPoint> points);
  std::vector<types::OiPoint> load_oi(const std::string& symbol, std::int64_t from);
  // With clean, the 72 hours before `from` shape the cleaning but are not returned.
  std::vector<types::OiPoint> oi_series(const std::string& symbol, std::int64_t from, bool clean);
  std::vector<types::OiPoint> load_oi_cleaned(const std::string& symbol, std::int64_t from);

  // Funding: save_funding replaces a stored point, insert_funding_batch keeps it. The index price is not stored.
  void save_funding(const types::FundingPoint& point);
  void insert_funding_batch(std::span<const types::FundingPoint> points);
  std::vector<types::FundingPoint> load_funding(const std::string& symbol, std::int64_t from);

  void save_positioning(const std::string& symbol, const types::PositioningPoint& point);

  // Candles of one source key and interval, and the time ranges known complete.
  void save_candles(const std::string& sym, const std::string& ivl, std::span<const types::LiveCandle> candles);
  std::vector<types::LiveCandle> load_candles(const std::string& sym, const std::string& ivl, std::int64_t from,
                                              std::int64_t to);
  std::optional<std::int64_t> listing_start(const std::string& sym, const std::string& ivl);
  void set_listing_start(const std::string& sym, const std::string& ivl, std::int64_t time);
  bool has_candle_range(const std::string& sym, const std::string& ivl, std::int64_t from, std::int64_t to);
  // Merges [from, to] with every stored range it overlaps or touches.
  void add_candle_range(const std::string& sym, const std::string& ivl, std::int64_t from, std::int64_t to);

  // Liquidations; at most 20000 rows, oldest first.
  void insert_liquidation(std::int64_t ts, const std::string& symbol, int side, double px, double qty);
  std::vector<LiqRow> load_liquidations(const std::string& symbol, std::int64_t from);
  void prune_liqs(std::int64_t cutoff);

  // Retention of the large tables; the first failing delete stops the rest and its error is returned.
  std::expected<void, std::string> prune(std::int64_t trade_cutoff, std::int64_t oi_cutoff,
                                         std::int64_t funding_cutoff);

  // Trade queries. replay_trades reads on a connection of its own, without the store's mutex, and blocks
  // until the last batch was handled; its trades carry an empty symbol.
  std::expected<std::size_t, std::string> replay_trades(const std::string& symbol, std::int64_t from,
                                                        std::size_t batch_size, const TradeBatchHandler& handler);
  // Reads bigtrades when min_notional is at least 50000; the limit counts rows before the source mask.
  std::expected<std::vector<types::Trade>, std::string> load_trades(const std::string& symbol, std::int64_t from,
                                                                    std::int64_t to, double min_notional,
                                                                    std::int64_t limit, std::uint32_t mask);
  // Candles of bucket_ms (> 0) from one source's trades, with Binance spot volume as sv and stb.
  std::expected<std::vector<types::LiveCandle>, std::string> trades_range(const std::string& symbol,
                                                                          types::SourceId source,
                                                                          std::int64_t bucket_ms, std::int64_t from,
                                                                          std::int64_t to);
  // (previous time, time) of consecutive trades of one source further apart than min_gap, oldest first. Read
  // on a connection of its own, without the store's mutex, like replay_trades.
  std::vector<std::pair<std::int64_t, std::int64_t>> find_trade_gaps(const std::string& symbol, types::SourceId source,
                                                                     std::int64_t from, std::int64_t min_gap);
  std::optional<TradeMark> last_trade_before(const std::string& symbol, types::SourceId source, std::int64_t before);
  // The oldest stored trade of one source after a time: where a gap that later trades closed ends.
  std::optional<TradeMark> first_trade_after(const std::string& symbol, types::SourceId source, std::int64_t after);
  bool has_trades(const std::string& symbol);
  bool has_other_source_trades(const std::string& symbol, std::int64_t after, std::int64_t before,
                               types::SourceId source);

private:
  std::unique_ptr<Impl> impl_;
};

// Creates or upgrades the file, starts the writer (and the big-trades rebuild when "bigtrades_v" is absent).
// Blocking. The error is SQLite's text, e.g. for a file that cannot be created or is not a database.
std::expected<std::shared_ptr<Store>, std::string> open_store(const std::filesystem::path& path,
                                                              StoreOptions options = {});

}  // namespace kestrune::store
