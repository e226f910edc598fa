// The bare pipeline the trade path is measured against: Binance's aggregate-trade streams (futures and spot,
// BTCUSDT and ETHUSDT, as the program subscribes them) read with Beast over TLS on one thread, each frame's
// fields taken with simdjson, the rows appended to the program's trades table in batches on one writer thread,
// and nothing else: no hub, no flow, no sessions. The connect-to override and the extra CA are those of
// KESTRUNE_NET_OVERRIDES, as the program reads them.
//
//   KESTRUNE_NET_OVERRIDES=…/net_overrides.json kestrune_bare_pipeline DB_PATH
//
// Prints "ready" once both streams are upgraded, then every 250 ms "stored N lag_ms L": the rows committed so
// far and the longest wait in that period from a trade's own time stamp to its commit. SIGTERM or SIGINT
// stores what was read and ends; a frame that is not a whole trade is counted and told at the end.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/format.h>
#include <simdjson.h>

#include "net/net_overrides.hpp"
#include "store/schema.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace ondemand = simdjson::ondemand;
using Clock = std::chrono::system_clock;

struct Route {
  const char* host;
  std::uint16_t port;
  const char* target;
  int src;
};

constexpr std::array routes{
    Route{"fstream.binance.com", 443, "/market/stream?streams=btcusdt@aggTrade/ethusdt@aggTrade", 0},
    Route{"stream.binance.com", 9443, "/stream?streams=btcusdt@aggTrade/ethusdt@aggTrade", 1},
};
constexpr std::array<std::string_view, 2> symbols{"BTCUSDT", "ETHUSDT"};

// The writer wakes when this many rows wait, or on its period.
constexpr std::size_t writer_batch = 8192;
constexpr auto writer_period = std::chrono::milliseconds(20);
constexpr auto report_period = std::chrono::milliseconds(250);

struct Row {
  std::int64_t ts;
  std::int64_t id;
  double px;
  double sz;
  int src;
  int sym;
  int side;
};

// The one hand-over between the reading thread and the writer: rows appended under a lock, taken whole by the
// writer; the reader wakes the writer only when a batch is full.
struct Rows {
  std::mutex mutex;
  std::condition_variable full;
  std::vector<Row> waiting;
  bool ending = false;

  void append(const Row& row) {
    const std::scoped_lock lock(mutex);
    waiting.push_back(row);
    if (waiting.size() == writer_batch) {
      full.notify_one();
    }
  }

  void end() {
    const std::scoped_lock lock(mutex);
    ending = true;
    full.notify_one();
  }
};

// One frame's trade, or nullopt when a field is missing or of the wrong kind.
std::optional<Row> read_trade(ondemand::parser& parser, const simdjson::padded_string_view text, int src) {
  ondemand::document doc;
  ondemand::object data;
  std::string_view symbol;
  Row row{};
  bool maker = false;
  if (parser.iterate(text).get(doc) || doc.find_field_unordered("data").get_object().get(data) ||
      data.find_field_unordered("s").get_string().get(symbol) ||
      data.find_field_unordered("a").get_int64().get(row.id) ||
      data.find_field_unordered("p").get_double_in_string().get(row.px) ||
      data.find_field_unordered("q").get_double_in_string().get(row.sz) ||
      data.find_field_unordered("T").get_int64().get(row.ts) ||
      data.find_field_unordered("m").get_bool().get(maker)) {
    return std::nullopt;
  }
  const auto known = std::ranges::find(symbols, symbol);
  if (known == symbols.end()) {
    return std::nullopt;
  }
  row.sym = static_cast<int>(known - symbols.begin());
  row.src = src;
  row.side = maker ? 1 : 0;  // the buyer was the maker: the taker sold
  return row;
}

struct Reader {
  ssl::context tls{ssl::context::tls_client};
  std::shared_ptr<const kestrune::net::NetOverrides> overrides;
  Rows& rows;
  std::atomic<int> open = 0;
  std::atomic<std::int64_t> unread = 0;  // frames that were not a whole trade
};

asio::awaitable<void> read_stream(Reader& reader, const Route& route) {
  const auto to = kestrune::net::connect_override(*reader.overrides, route.host, route.port);
  if (!to) {
    throw std::runtime_error(fmt::format("KESTRUNE_NET_OVERRIDES sends no {}:{} anywhere", route.host, route.port));
  }
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(co_await asio::this_coro::executor, reader.tls);
  co_await beast::get_lowest_layer(ws).async_connect(
      asio::ip::tcp::endpoint(asio::ip::make_address(to->host), to->port), asio::use_awaitable);
  if (SSL_set_tlsext_host_name(ws.next_layer().native_handle(), route.host) != 1) {
    throw std::runtime_error(fmt::format("{}: cannot name the TLS host", route.host));
  }
  ws.next_layer().set_verify_callback(ssl::host_name_verification(route.host));
  co_await ws.next_layer().async_handshake(ssl::stream_base::client, asio::use_awaitable);
  co_await ws.async_handshake(route.host, route.target, asio::use_awaitable);
  if (++reader.open == static_cast<int>(routes.size())) {
    std::puts("ready");
    std::fflush(stdout);
  }
  ondemand::parser parser;
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    co_await ws.async_read(buffer, asio::use_awaitable);
    const auto size = buffer.size();
    buffer.prepare(simdjson::SIMDJSON_PADDING);  // room after the frame, so simdjson reads it where it lies
    const simdjson::padded_string_view text(static_cast<const char*>(buffer.data().data()), size, buffer.capacity());
    if (const auto row = read_trade(parser, text, route.src)) {
      reader.rows.append(*row);
    } else {
      ++reader.unread;
    }
  }
}

// Takes the waiting rows on a batch or the period and appends them in one transaction; prints the progress.
void write_rows(SQLite::Database& db, Rows& rows) {
  SQLite::Statement insert(db, "INSERT INTO trades(ts,src,sym,px,sz,side,id) VALUES(?,?,?,?,?,?,?)");
  std::vector<Row> taken;
  std::int64_t stored = 0;
  std::int64_t lag_ms = 0;
  auto report_at = Clock::now() + report_period;
  for (bool ending = false; !ending;) {
    {
      std::unique_lock lock(rows.mutex);
      rows.full.wait_for(lock, writer_period, [&] { return rows.ending || rows.waiting.size() >= writer_batch; });
      ending = rows.ending;
      taken.swap(rows.waiting);
    }
    if (!taken.empty()) {
      SQLite::Transaction transaction(db);
      for (const auto& row : taken) {
        insert.bind(1, row.ts);
        insert.bind(2, row.src);
        insert.bindNoCopy(3, symbols[static_cast<std::size_t>(row.sym)].data());  // literals: NUL-terminated
        insert.bind(4, row.px);
        insert.bind(5, row.sz);
        insert.bind(6, row.side);
        insert.bind(7, row.id);
        insert.exec();
        insert.reset();
      }
      transaction.commit();
      const auto now_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
      for (const auto& row : taken) {
        lag_ms = std::max(lag_ms, now_ms - row.ts);
      }
      stored += static_cast<std::int64_t>(taken.size());
      taken.clear();
    }
    if (Clock::now() >= report_at || ending) {
      std::printf("stored %lld lag_ms %lld\n", static_cast<long long>(stored), static_cast<long long>(lag_ms));
      std::fflush(stdout);
      lag_ms = 0;
      report_at += report_period;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: KESTRUNE_NET_OVERRIDES=FILE kestrune_bare_pipeline DB_PATH\n", stderr);
    return 2;
  }
  try {
    SQLite::Database db(argv[1], SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    if (const auto schema = kestrune::store::migrate_schema(db); !schema) {
      throw std::runtime_error(schema.error());
    }
    Rows rows;
    Reader reader{.overrides = kestrune::net::current_net_overrides(), .rows = rows};
    reader.tls.set_default_verify_paths();
    reader.tls.set_verify_mode(ssl::verify_peer);
    if (!reader.overrides->extra_ca_pem.empty()) {
      reader.tls.add_certificate_authority(asio::buffer(reader.overrides->extra_ca_pem));
    }
    asio::io_context io(1);
    asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    // From here to the join nothing throws: a read's failure ends the loop through its handler.
    std::thread writer([&] { write_rows(db, rows); });
    std::exception_ptr failed;
    for (const auto& route : routes) {
      asio::co_spawn(io, read_stream(reader, route), [&](std::exception_ptr error) {
        if (error && !failed) {
          failed = error;
          io.stop();
        }
      });
    }
    io.run();
    rows.end();
    writer.join();
    std::fprintf(stderr, "frames that were not a whole trade: %lld\n", static_cast<long long>(reader.unread.load()));
    if (failed) {
      std::rethrow_exception(failed);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrune_bare_pipeline: %s\n", error.what());
    return 1;
  }
  return 0;
}
