// kestrune_fake_exchanges: the eight venues as fakes on 127.0.0.1, for end-to-end runs of the program.
//
//   kestrune_fake_exchanges --dir DIR [--trades N] [--interval-ms M] [--rate R] [--seed S] [--bybit-oi-ago-h H]
//                           [--tool-coins 1] [--trainer 1] [--threads T]
//
// Serves every venue host (REST and WebSocket over TLS, one random port, a test CA made at start), writes
// DIR/ca.pem, DIR/net_overrides.json (the file KESTRUNE_NET_OVERRIDES names: every venue "host:port" sent
// to the fake, "ca_file" DIR/ca.pem) and DIR/control_port, then prints one line "ready" on stdout.
//
// Every stream the program subscribes (venue, perp or spot, BTCUSDT or ETHUSDT) gets N scripted trades
// (default 200), one every M ms (default 20), or R a second when --rate is given (for benchmarks): prices
// near 60000 and 3000 and sizes drawn from the seed (default 1), stamped with the wall-clock time of sending,
// ids unique per stream. At a rate, the trades due go out together, up to 64 to a frame where the venue's
// trade message holds a list (Bybit, OKX, Bitget, Gate futures, HTX). A reconnected stream goes on with its
// next unsent trade. Each trade sent is appended to DIR/streamed_trades.jsonl as
//   {"venue":"okx","market":"perp","symbol":"BTCUSDT","id":"1000000001","price":60000.5,"qty":0.01,
//    "is_buyer_maker":true,"time_ms":1765000000000}
// with the program's venue name, the id as the frames write it and qty in base units (contracts times the
// contract size the fake's metadata gives). Frames and trade histories write each venue's id as its
// documents do: Bybit's as texts (UUIDs on linear), KuCoin futures' as hex texts, HTX spot's under
// "tradeId" / "trade-id" beside an "id" past 2^64, KuCoin spot's as the text "sequence"; MEXC deals carry
// none, so the program knows them by their content (the log's id is the script's number there).
//
// The venue connections are spread over T threads (default: two per CPU the process may run on, so `taskset`
// chooses them), each connection on one of them, so no one thread's queue limits the rate of them all.
//
// Binance's liquidation stream ("!forceOrder@arr") sends one order a second from a script of seven, again
// from the first after the last, stamped with the time of sending: BTCUSDT longs of exactly 20000 USD
// (60000 × 0.3333333333333333), 30025 and 600200 USD, shorts of 23980, 599.8 and 5999 USD, and an ETHUSDT
// long of 30000 USD.
//
// With --bybit-oi-ago-h, Bybit's open interest stops H hours ago: its 5-minute history ends then and its
// tickers carry none, so the program's newest Bybit point stays that old.
//
// With --tool-coins 1, Binance USD-M also lists the tool pages' coins (tool_coins.hpp), in its exchange
// information, tickers, premium index and all-market stream, with klines of every interval, aggregate trades,
// funding, mark and index klines and the five-minute statistics, all from one minute-price script:
//   MOVEUSDT   quiet at 1, then one rise of 6 % over 10 minutes starting 20 hours before the fakes' start
//   SQZUSDT    accounts' long/short 0.75, top traders' 1.25: a short squeeze setup
//   FUNDUSDT   funding 0.0015: high funding
//   SPIKEUSDT  a 24-hour volume of 50 M against 20 M a day: a volume spike
//   QUIETUSDT  nothing to flag; THINUSDT below the scan's 5 M volume; XAUUSDT a TradFi contract; GONEUSDT
//              settling (not trading)
// CoinGecko's first markets page then ranks Move Protocol ("move-protocol", at MOVE's price), whose details
// name https://moveprotocol.example/: a home page linking its tokenomics page, a page robots.txt refuses and
// https://docs.moveprotocol.example/, the unlock schedule. Other coins' details name no web site.
//
// With --trainer 1, the replay trainer's own clients (known by their user agent) meet its market on Binance
// (both markets), Bitunix and CoinGecko, every series from one minute path (trainer_path.hpp) anchored at D0, the
// UTC midnight two days before the start: BTCUSDT and ETHUSDT the majors, GLIMUSDT a Binance small cap with
// CoinGecko rows, MOSSUSDT listed on Bitunix only. The program's other clients keep the fakes below.
//
// Every venue's REST trade history (Binance aggTrades by fromId or startTime, Bybit recent-trade, OKX
// trades, Bitget fills, Gate trades, MEXC deals, HTX history/trade, KuCoin histories and trade/history)
// answers in the venue's shape with the trades the stream made, sent or kept back by a gap, up to the asked
// limit: Binance's from any id or time back to the stream's first trade, the others' the newest.
//
// For the on-chain watcher, CoinGecko's coin list gives BTC a token contract on Ethereum and its first markets
// page ranks the fake coins (later pages answer 404), and Ethereum's public nodes make a block every 12 s of
// wall-clock time, each with seven scripted transfers of that token: a deposit, a withdrawal, a move into cold
// storage, one between two exchanges, one between wallets, one into a contract and a mint (evm_chain_fake.hpp).
//
// The control port (plain HTTP on 127.0.0.1, its number in DIR/control_port):
//   POST /fault/drop?venue=V        closes the venue's open stream connections once, with a close frame
//   POST /fault/rate_limit?venue=V  the venue's next REST answers are 429, then 418 (retry-after 1), then normal
//   POST /fault/malformed?venue=V   each open stream of the venue sends 3 cut-off frames before its next trades
//   POST /fault/gap?venue=V         each open stream of the venue makes its next 5 trades without sending them
//                                   (logged with "gap":true, only in the trade history), then closes as a drop
//   POST /fault/silent?venue=V      the venue's stream connections stay open and send nothing (no trade, no
//                                   ping, no reply) ...
//   POST /fault/speak?venue=V       ... until this: they go on with the next trades
//   POST /fault/rest_hang?venue=V   the venue's REST requests are read and left unanswered ...
//   POST /fault/rest_answer?venue=V ... until this: those waiting then get their answers
//   GET  /trainer                   {"day0_ms":D0,"listing_ms":…,"slow_ms":N,"requests":{host:n}}: the trainer's
//                                   requests so far, per host
//   POST /trainer/slow?ms=N         each of the trainer's kline answers waits N ms first (0: none)
//   GET  /stats                     {"trades":{venue:{market:{symbol:sent}}},
//                                    "frames":{venue:{market:{symbol:frames that carried them}}},
//                                    "connections":{venue:n},"rest_requests":{venue:n},
//                                    "futures_data_requests":n}   (Binance's /futures/data/ statistics)
// REST paths no fake knows get the venue's empty answer and a line on stderr. SIGTERM or SIGINT stops it.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "fake_exchanges.hpp"

namespace {

using kestrune::e2e::FakeExchangesOptions;

constexpr std::string_view usage =
    "usage: kestrune_fake_exchanges --dir DIR [--trades N] [--interval-ms M] [--rate R] [--seed S] "
    "[--bybit-oi-ago-h H] [--tool-coins 1] [--trainer 1] [--threads T]\n";

std::expected<FakeExchangesOptions, std::string> parse_options(int argc, char** argv) {
  FakeExchangesOptions options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view name = argv[index];
    if (index + 1 >= argc) {
      return std::unexpected(fmt::format("option '{}' needs a value", name));
    }
    const std::string value = argv[++index];
    try {
      if (name == "--dir") {
        options.dir = value;
      } else if (name == "--trades") {
        options.trades = std::stoll(value);
      } else if (name == "--interval-ms") {
        options.interval = std::chrono::milliseconds(std::stoll(value));
      } else if (name == "--rate") {
        options.rate = std::stoll(value);
      } else if (name == "--seed") {
        options.seed = std::stoull(value);
      } else if (name == "--bybit-oi-ago-h") {
        options.bybit_oi_ago_h = std::stoll(value);
      } else if (name == "--tool-coins") {
        options.tool_coins = std::stoll(value) != 0;
      } else if (name == "--trainer") {
        options.trainer = std::stoll(value) != 0;
      } else if (name == "--threads") {
        options.threads = std::stoi(value);
      } else {
        return std::unexpected(fmt::format("unknown option '{}'", name));
      }
    } catch (const std::exception&) {
      return std::unexpected(fmt::format("option '{}' takes a number, not '{}'", name, value));
    }
  }
  if (options.dir.empty()) {
    return std::unexpected(std::string("--dir is required"));
  }
  if (options.trades < 0 || options.interval.count() < 0 || options.rate < 0 || options.bybit_oi_ago_h < 0 ||
      options.threads < 0) {
    return std::unexpected(
        std::string("--trades, --interval-ms, --rate, --bybit-oi-ago-h and --threads cannot be negative"));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    fmt::print(stderr, "kestrune_fake_exchanges: {}\n{}", options.error(), usage);
    return 2;
  }
  // Blocked before any thread starts, so only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto fakes = kestrune::e2e::FakeExchanges::start(std::move(*options));
  if (!fakes) {
    fmt::print(stderr, "kestrune_fake_exchanges: {}\n", fakes.error());
    return 1;
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  (*fakes)->stop();
  return 0;
}
