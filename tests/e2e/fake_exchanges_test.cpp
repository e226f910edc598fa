// The fake exchanges as the program's adapters and clients read them: every endpoint host, stream, history,
// series and answer the program asks for, and the log of what they streamed.
#include "e2e/fake_exchanges_rig.hpp"

namespace kestrune::e2e {
namespace {

// The file the program reads through KESTRUNE_NET_OVERRIDES sends every host of the endpoint table to the
// fakes and trusts their CA.
TEST_F(FakeExchangesTest, OverridesFileCoversEveryEndpointHost) {
  const auto overrides = net::read_net_overrides_file(dir_ / "net_overrides.json");
  ASSERT_TRUE(overrides) << overrides.error();
  EXPECT_EQ(overrides->connect_to, fakes_->overrides().connect_to);
  EXPECT_EQ(overrides->extra_ca_pem, fakes_->overrides().extra_ca_pem);
  const auto fake_address = fmt::format("127.0.0.1:{}", fakes_->port());
  for (const auto& endpoint : net::endpoint_table) {
    SCOPED_TRACE(endpoint.name);
    std::string host(endpoint.base.substr(endpoint.base.find("://") + 3));
    if (host.find(':') == std::string::npos) {
      host += ":443";
    }
    const auto found = overrides->connect_to.find(host);
    ASSERT_NE(found, overrides->connect_to.end());
    EXPECT_EQ(found->second, fake_address);
  }
  EXPECT_EQ(testing::read_text(dir_ / "control_port"), fmt::format("{}\n", fakes_->control_port()));
}

// The program's own adapters read their metadata and every scripted trade of every market through the
// overrides, exactly as the fakes logged them.
TEST_F(FakeExchangesTest, AdaptersReadEveryStreamAsLogged) {
  for (const auto& test : stream_cases) {
    SCOPED_TRACE(test.name);
    const auto venue = adapters::find_adapter(venues_, test.venue);
    for (const auto& symbol : watched) {
      const auto meta = run(venue->meta(test.spot, symbol));
      ASSERT_TRUE(meta) << meta.error();
      EXPECT_GT(meta->tick_size, 0);
    }
    const auto collected = run(collect(venue, test.spot, trades_per_stream * 2));
    ASSERT_FALSE(collected.ended);
    expect_logged(test, collected.trades);
  }
}

// Every venue's REST trade history holds what its streams sent, in the venue's own shape: the program's
// adapters read the same trades from it as from the stream, ids and all.
TEST_F(FakeExchangesTest, AdaptersReadEveryTradeHistoryAsLogged) {
  for (const auto& test : stream_cases) {
    SCOPED_TRACE(test.name);
    const auto venue = adapters::find_adapter(venues_, test.venue);
    const auto collected = run(collect(venue, test.spot, trades_per_stream * 2));
    ASSERT_FALSE(collected.ended);
    expect_logged(test, collected.trades);
    std::vector<Trade> history;
    for (const auto& symbol : watched) {
      const auto trades = run(venue->recent_trades(test.spot, symbol, 0, 0));
      ASSERT_TRUE(trades) << trades.error();
      history.insert(history.end(), trades->begin(), trades->end());
    }
    EXPECT_EQ(sorted(history), sorted(collected.trades));
  }
}

// A gap ends the session like a drop, after each stream of the connection made its next trades without
// sending them: the next session goes on after them, the log marks them, and only the venue's trade history
// has them.
TEST_F(FakeExchangesTest, AGapKeepsTradesForTheHistoryOnly) {
  fakes_.reset();
  start(/*trades=*/40, /*interval=*/10ms);
  for (const auto& test : {stream_cases[0], stream_cases[12]}) {
    SCOPED_TRACE(test.name);
    const auto venue = adapters::find_adapter(venues_, test.venue);
    const auto want = static_cast<std::size_t>(trades_ * 2);
    const auto post = fmt::format("/fault/gap?venue={}", types::venue_name(test.venue));
    const auto first = run(collect(venue, test.spot, want, {fakes_->control_port(), {{3, post}}}));
    ASSERT_TRUE(first.ended) << "the gap ends the session";
    const auto kept = static_cast<std::size_t>(gap_trades) * watched.size();
    const auto second = run(collect(venue, test.spot, want - kept - first.trades.size()));
    ASSERT_FALSE(second.ended);
    ASSERT_TRUE(fakes_->wait_sent(test.venue, test.spot, trades_ * 2, 60s));
    auto streamed = first.trades;
    streamed.insert(streamed.end(), second.trades.begin(), second.trades.end());
    const auto log = dir_ / "streamed_trades.jsonl";
    EXPECT_EQ(sorted(streamed), sorted(logged_trades(log, test, Logged::sent)));
    const auto gap = logged_trades(log, test, Logged::gap);
    EXPECT_EQ(gap.size(), kept);
    std::vector<Trade> history;
    for (const auto& symbol : watched) {
      const auto trades = run(venue->recent_trades(test.spot, symbol, 0, 0));
      ASSERT_TRUE(trades) << trades.error();
      history.insert(history.end(), trades->begin(), trades->end());
    }
    EXPECT_EQ(sorted(history), sorted(logged_trades(log, test)));
    for (const auto& trade : gap) {
      EXPECT_EQ(std::ranges::count(history, trade), 1);
      EXPECT_EQ(std::ranges::count(streamed, trade), 0);
    }
  }
}

// The frames the fakes sent on one market, both symbols together, from /stats.
std::int64_t frames_sent(std::uint16_t control_port, const StreamCase& test) {
  const auto stats = control_request(control_port, "GET", "/stats");
  const auto counts = boost::json::parse(stats.substr(stats.find("\r\n\r\n") + 4));
  std::int64_t frames = 0;
  for (const auto& [symbol, count] :
       counts.at("frames").at(types::venue_name(test.venue)).at(types::market_text(test.spot)).as_object()) {
    frames += count.as_int64();
  }
  return frames;
}

// Paced streams send what is due at once: several trades to a frame where the venue's message holds a list,
// several frames back to back where it holds one. Every market at once, so the connections send side by side
// on the fakes' threads into one book and one log: the program's adapters read every trade of every market
// once, as logged, and the counts agree.
TEST_F(FakeExchangesTest, PacedStreamsSendEveryTradeAsLogged) {
  fakes_.reset();
  start(/*trades=*/300, /*interval=*/0ms, /*rate=*/20'000);
  std::vector<asio::awaitable<Collected>> sessions;
  for (const auto& test : stream_cases) {
    sessions.push_back(collect(adapters::find_adapter(venues_, test.venue), test.spot, trades_ * 2));
  }
  const auto collected = run(net::join_all(std::move(sessions)));
  for (std::size_t index = 0; index < std::size(stream_cases); ++index) {
    const auto& test = stream_cases[index];
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(collected[index]) << collected[index].error();
    ASSERT_FALSE(collected[index]->ended);
    expect_logged(test, collected[index]->trades);
    const auto frames = frames_sent(fakes_->control_port(), test);
    if (test.frame == Frame::listed) {
      EXPECT_LT(frames, trades_ * 2) << "no frame held more than one trade";
    } else {
      EXPECT_EQ(frames, trades_ * 2);
    }
  }
}

// What a paced stream owes: the rate's share of the time passed, less what it sent, never negative.
TEST(TradesDue, Table) {
  struct Case {
    std::string_view name;
    std::int64_t rate;
    std::chrono::microseconds elapsed;
    std::int64_t sent;
    std::int64_t due;
  };
  const Case cases[] = {
      {"at_start", 1000, 0us, 0, 0},
      {"just_before_the_first", 1000, 999us, 0, 0},
      {"the_first", 1000, 1000us, 0, 1},
      {"behind", 200'000, 10ms, 100, 1900},
      {"caught_up", 1000, 5ms, 5, 0},
      {"never_negative", 1000, 1ms, 3, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(trades_due(test.rate, test.elapsed, test.sent), test.due);
  }
}

// Funding and open interest of every venue read through the program's adapters.
TEST_F(FakeExchangesTest, AdaptersReadFundingAndOpenInterest) {
  for (const auto venue_id : types::all_venues) {
    SCOPED_TRACE(types::venue_name(venue_id));
    const auto venue = adapters::find_adapter(venues_, venue_id);
    const auto funding = run(venue->funding("BTCUSDT"));
    ASSERT_TRUE(funding) << funding.error();
    EXPECT_DOUBLE_EQ(funding->rate, 0.0001);
    const auto interest = run(venue->open_interest("BTCUSDT"));
    ASSERT_TRUE(interest) << interest.error();
    EXPECT_GT(interest->base, 0);
  }
}

// Bybit's open-interest history is empty while its tickers carry the open interest; once the run stops it
// 7 h ago, the history read through the adapter is 200 five-minute points ending then, and the tickers
// read zero, of which the program keeps nothing.
TEST_F(FakeExchangesTest, BybitOpenInterestStopsHoursAgo) {
  constexpr std::int64_t hour = 3'600'000;
  constexpr std::int64_t step = 300'000;
  auto venue = adapters::find_adapter(venues_, VenueId::bybit);
  const auto live_history = run(venue->oi_history("BTCUSDT"));
  ASSERT_TRUE(live_history) << live_history.error();
  EXPECT_TRUE(live_history->empty());

  fakes_.reset();
  start(trades_per_stream, 2ms, 0, /*bybit_oi_ago_h=*/7);
  venue = adapters::find_adapter(venues_, VenueId::bybit);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto history = run(venue->oi_history("BTCUSDT"));
  ASSERT_TRUE(history) << history.error();
  ASSERT_EQ(history->size(), 200U);
  EXPECT_EQ(history->back().ts % step, 0);
  EXPECT_GE(now - history->back().ts, 7 * hour);
  EXPECT_LT(now - history->back().ts, 7 * hour + step + 60'000);
  EXPECT_EQ(history->back().ts - history->front().ts, 199 * step);
  EXPECT_DOUBLE_EQ(history->back().usd, 1000 * 60'000.0);
  const auto interest = run(venue->open_interest("BTCUSDT"));
  ASSERT_TRUE(interest) << interest.error();
  EXPECT_EQ(interest->usd, 0);
}

// Binance klines read through the adapter: one-minute candles on the minute grid from the history's start
// (asked from further back) up to now, each spanning the scripted trades' band; nothing before the history.
TEST_F(FakeExchangesTest, AdapterReadsBinanceKlines) {
  const auto venue = adapters::find_adapter(venues_, VenueId::binance);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  constexpr std::int64_t minute = 60'000;
  for (const bool spot : {false, true}) {
    SCOPED_TRACE(spot ? "spot" : "perp");
    const auto page = spot ? run(venue->spot_klines("BTCUSDT", "1m", now - 2 * candle_history_ms, now))
                           : run(venue->klines("BTCUSDT", "1m", now - 2 * candle_history_ms, now));
    ASSERT_TRUE(page) << page.error();
    ASSERT_FALSE(page->empty());
    EXPECT_LE(page->front().t, now - candle_history_ms + minute);
    EXPECT_GE(page->front().t, now - candle_history_ms - minute);
    EXPECT_GT(page->back().t, now - 2 * minute);
    for (std::size_t index = 0; index < page->size(); ++index) {
      const auto& candle = (*page)[index];
      ASSERT_EQ(candle.t % minute, 0);
      ASSERT_EQ(candle.t, page->front().t + static_cast<std::int64_t>(index) * minute);
      ASSERT_TRUE(candle.l <= std::min(candle.o, candle.c) && std::max(candle.o, candle.c) <= candle.h);
      ASSERT_DOUBLE_EQ(candle.l, 59'900.0);
      ASSERT_DOUBLE_EQ(candle.h, 60'100.0);
      ASSERT_GT(candle.v, 0);
      ASSERT_LE(candle.tb, candle.v);
    }
  }
  const auto before_history = run(venue->klines("BTCUSDT", "1m", now - 3 * candle_history_ms, now - 2 * candle_history_ms));
  ASSERT_TRUE(before_history) << before_history.error();
  EXPECT_TRUE(before_history->empty());
}

// CoinGecko finds the fake symbols' coins and their market data, ranks them on the first markets page and
// names BTC's token contract in the coin list, fails as a whole while told to (429 with a
// retry-after, or 503), and counts its requests; Binance answers the newest long/short point of a symbol.
TEST_F(FakeExchangesTest, CoinGeckoAndPositioningForTheStatistics) {
  const std::string search = "https://api.coingecko.com/api/v3/search?query=BTC";
  const HttpCase cases[] = {
      {"search", "GET", search, 200, R"("id":"btc","name":"BTC","symbol":"BTC","market_cap_rank":1)"},
      {"search_nothing", "GET", "https://api.coingecko.com/api/v3/search?query=NOPE", 200, R"("coins":[])"},
      {"markets_of_id", "GET", "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&ids=eth", 200,
       R"("id":"eth")"},
      {"markets_first_page", "GET", "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&page=1", 200,
       R"({"id":"btc","symbol":"btc","current_price":60000.0,"market_cap":600000000,"total_volume":300000000})"},
      {"markets_later_page", "GET", "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd&page=2", 404,
       "page out of range"},
      {"coin_list", "GET", "https://api.coingecko.com/api/v3/coins/list?include_platform=true", 200,
       R"({"id":"btc","symbol":"btc","name":"BTC","platforms":{"ethereum":"0x2260fac5e5542a773aa44fbcfedf7c193bc2c599"}})"},
      {"rate_limit", "POST", control_url("/fault/coingecko?mode=rate_limit"), 200, "ok"},
      {"refused", "GET", search, 429, "429"},
      {"server_error", "POST", control_url("/fault/coingecko?mode=server_error"), 200, "ok"},
      {"failing", "GET", search, 503, "503"},
      {"answer_again", "POST", control_url("/fault/coingecko?mode=answer"), 200, "ok"},
      {"answers", "GET", search, 200, R"("id":"btc")"},
      {"unknown_mode", "POST", control_url("/fault/coingecko?mode=sometimes"), 400,
       "unknown mode 'sometimes' (expected rate_limit, server_error or answer)"},
      {"newest_ratio", "GET",
       "https://fapi.binance.com/futures/data/globalLongShortAccountRatio?symbol=BTCUSDT&period=5m&limit=1", 200,
       R"("longShortRatio":"1.2500")"},
      {"newest_taker_ratio", "GET",
       "https://fapi.binance.com/futures/data/takerlongshortRatio?symbol=BTCUSDT&period=5m&limit=1", 200,
       R"("buySellRatio":"1.0500")"},
  };
  expect_answers(cases);
  const auto stats = control_request(fakes_->control_port(), "GET", "/stats");
  EXPECT_NE(stats.find(R"("coingecko_requests":9)"), std::string::npos) << stats;
}

// Ethereum's nodes answer the watcher's calls: the head, a block's seven scripted transfers of the BTC token
// (none for another token), its decimals in a batch, and the code and sent count that tell wallets apart.
TEST_F(FakeExchangesTest, EthereumNodeForTheOnchainWatcher) {
  const std::string node = "https://ethereum-rpc.publicnode.com";
  const auto call = [](std::string_view method, std::string_view params) {
    return fmt::format(R"({{"id":1,"jsonrpc":"2.0","method":"{}","params":{}}})", method, params);
  };
  const auto logs = [&](std::string_view token) {
    return call("eth_getLogs", fmt::format(R"([{{"fromBlock":"0x10","toBlock":"0x10","address":["{}"]}}])", token));
  };
  const HttpCase cases[] = {
      {"head", "POST", node, 200, R"("result":"0x)", call("eth_blockNumber", "[]")},
      {"transfers", "POST", node, 200, R"("transactionHash":"0x0000000000000010000000000000000000000000000000000000000000000007")",
       logs("0x2260fac5e5542a773aa44fbcfedf7c193bc2c599")},
      {"other_token", "POST", node, 200, R"("result":[])", logs("0x00000000000000000000000000000000000000aa")},
      {"decimals_batch", "POST", "https://eth.llamarpc.com", 200,
       R"([{"id":0,"jsonrpc":"2.0","result":"0x0000000000000000000000000000000000000000000000000000000000000008"}])",
       R"([{"id":0,"jsonrpc":"2.0","method":"eth_call","params":[{"data":"0x313ce567","to":"0x2260fac5e5542a773aa44fbcfedf7c193bc2c599"},"latest"]}])"},
      {"contract", "POST", node, 200, R"("result":"0x6080604052")",
       call("eth_getCode", R"(["0x3333333333333333333333333333333333333333","latest"])")},
      {"hot_wallet", "POST", node, 200, R"("result":"0x186a0")",
       call("eth_getTransactionCount", R"(["0x001866ae5b3de6caa5a51543fd9fb64f524f5478","latest"])")},
      {"no_call", "POST", node, 400, "no JSON-RPC call", "{not json"},
  };
  expect_answers(cases);
}

// The chart panes' series: long/short ratio histories of 1, 3 and 0, the open-interest history with one gap
// of 2 hours and one of 4, and premium klines that end 2 hours before now.
TEST_F(FakeExchangesTest, ScriptedSeriesForTheChartPanes) {
  const auto ratio_url = [](std::string_view series) {
    return fmt::format("https://fapi.binance.com/futures/data/{}?symbol=BTCUSDT&period=5m&limit=500", series);
  };
  const HttpCase cases[] = {
      {"global_accounts", "GET", ratio_url("globalLongShortAccountRatio"), 200, R"("longShortRatio":"1.0000")"},
      {"top_accounts", "GET", ratio_url("topLongShortAccountRatio"), 200, R"("longShortRatio":"3.0000")"},
      {"top_positions", "GET", ratio_url("topLongShortPositionRatio"), 200, R"("longShortRatio":"0.0000")"},
      {"taker_pages_empty", "GET", ratio_url("takerlongshortRatio"), 200, "[]"},
      {"unknown_symbol", "GET",
       "https://fapi.binance.com/futures/data/openInterestHist?symbol=NOPEUSDT&period=5m&limit=100", 200, "[]"},
  };
  expect_answers(cases);

  std::size_t texts = 0;  // times written as the documentation writes them
  const auto times = [&](const std::string& url, std::string_view key) {
    const auto answer = run(http_->send({.method = "GET", .url = url}));
    EXPECT_TRUE(answer) << answer.error();
    std::vector<std::int64_t> list;
    const auto rows = boost::json::parse(answer ? answer->body : "[]");
    for (const auto& row : rows.as_array()) {
      list.push_back(key.empty() ? row.as_array().at(0).to_number<std::int64_t>()
                                 : adapters::futures_data_time(row).value_or(-1));
      texts += !key.empty() && row.at(key).is_string() ? 1 : 0;
    }
    return list;
  };
  const auto now = types::now_ms();
  const auto oi = times("https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m&limit=100",
                        "timestamp");
  ASSERT_GT(oi.size(), 2U);
  EXPECT_TRUE(std::ranges::is_sorted(oi));
  EXPECT_GT(texts, 0U);
  EXPECT_LT(texts, oi.size());
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < oi.size(); ++i) {
    if (oi[i] - oi[i - 1] > 300'000) {
      gaps.push_back((oi[i] - oi[i - 1]) / 300'000);
    }
  }
  // 4 h and 2 h, one step more unless now falls on the 5-minute grid
  ASSERT_EQ(gaps.size(), 2U);
  EXPECT_TRUE(gaps[0] == 48 || gaps[0] == 49) << gaps[0];
  EXPECT_TRUE(gaps[1] == 24 || gaps[1] == 25) << gaps[1];
  const auto premium =
      times("https://fapi.binance.com/fapi/v1/premiumIndexKlines?symbol=BTCUSDT&interval=5m&limit=1500", "");
  ASSERT_EQ(premium.size(), 1500U);
  EXPECT_LE(premium.back(), now - 2 * 3'600'000);
  EXPECT_GT(premium.back(), now - 2 * 3'600'000 - 600'000);
}

// What the unlock views read: DefiLlama's dataset gives Ethereum's four cliffs and Arbitrum's one, and Binance's
// month of 4-hour klines, funding and ratios, and a past day window of daily klines, read as the views read them.
TEST_F(FakeExchangesTest, UnlockDataAsTheViewsReadIt) {
  const auto now = types::now_ms();
  constexpr std::int64_t day = 86'400'000;
  const auto dataset = run(http_->send({.method = "GET", .url = "https://defillama-datasets.llama.fi/emissionsIndex"}));
  ASSERT_TRUE(dataset) << dataset.error();
  const auto events = unlocks::parse_emissions(boost::json::parse(dataset->body), now - 400 * day, now + 400 * day);
  std::vector<std::pair<std::string, std::int64_t>> seen;
  for (const auto& event : events) {
    seen.emplace_back(event.coin, std::lround(static_cast<double>(event.ts - now) / day));
  }
  const std::vector<std::pair<std::string, std::int64_t>> want{{"ETH", -50}, {"ETH", -20}, {"ARB", 3}, {"ETH", 5}, {"ETH", 40}};
  EXPECT_EQ(seen, want);

  const auto from = now - 30 * day;
  const std::pair<adapters::MarketSeries, std::size_t> series[] = {
      {adapters::MarketSeries::price, 180}, {adapters::MarketSeries::funding, 90}, {adapters::MarketSeries::top, 180},
      {adapters::MarketSeries::crowd, 180}};
  for (const auto& [kind, about] : series) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto answer = run(http_->send({.method = "GET", .url = adapters::unlock_market_url(kind, "ETHUSDT", from)}));
    ASSERT_TRUE(answer) << answer.error();
    const auto points = adapters::read_market_series(kind, boost::json::parse(answer->body));
    EXPECT_GE(points.size() + 1, about);
    EXPECT_LE(points.size(), about);
    EXPECT_TRUE(std::ranges::is_sorted(points, {}, &adapters::TimePoint::t));
    EXPECT_LE(points.back().t, now + 4 * 3'600'000);
  }
  const auto window = run(http_->send({.method = "GET", .url = adapters::binance_daily_klines_url("ETHUSDT", now - 60 * day, 29)}));
  ASSERT_TRUE(window) << window.error();
  const auto rows = boost::json::parse(window->body);
  ASSERT_EQ(rows.as_array().size(), 29U);
  for (const auto& row : rows.as_array()) {
    const auto candle = adapters::parse_time_value_row(row);
    ASSERT_TRUE(candle);
    EXPECT_EQ(candle->open_ms % day, 0);
    EXPECT_GT(candle->open, 2'500);
    EXPECT_LT(candle->close, 3'500);
  }
}



// What one all-market connection delivers in the stream mode set: its frames up to a close or the end, at most
// `limit` of them.
asio::awaitable<std::vector<net::WsFrame>> market_frames(std::size_t limit) {
  std::vector<net::WsFrame> frames;
  const auto urls = adapters::binance_market_stream_urls();
  auto connection = co_await net::ws_connect(urls[0]);
  if (!connection) {
    co_return frames;
  }
  while (frames.size() < limit) {
    auto received = co_await connection->receive();
    if (!received || !*received) {
      break;
    }
    frames.push_back(std::move(**received));
    if (frames.back().kind == net::WsFrameKind::close) {
      break;
    }
  }
  co_return frames;
}

TEST_F(FakeExchangesTest, AllMarketStreamModes) {
  const auto set_mode = [&](std::string_view mode) {
    return control_request(fakes_->control_port(), "POST", fmt::format("/fault/market_stream?mode={}", mode));
  };
  const auto data_rows = [](const net::WsFrame& frame) {
    const auto rows = adapters::binance_market_frame(frame.payload);
    return rows ? rows->tickers.size() + rows->fundings.size() : 0;
  };
  auto live = run(market_frames(2));
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(data_rows(live[0]), fake_symbols.size()) << "a ticker of every symbol";
  EXPECT_EQ(data_rows(live[1]), fake_symbols.size()) << "a mark price of every symbol";

  EXPECT_TRUE(set_mode("data-then-close").starts_with("HTTP/1.1 200"));
  const auto closing = run(market_frames(5));
  ASSERT_EQ(closing.size(), 3u);
  EXPECT_EQ(closing[2].kind, net::WsFrameKind::close);

  EXPECT_TRUE(set_mode("refuse").starts_with("HTTP/1.1 200"));
  const auto refused = run(market_frames(5));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].kind, net::WsFrameKind::close);

  EXPECT_TRUE(set_mode("garbage").starts_with("HTTP/1.1 200"));
  const auto garbage = run(market_frames(1));
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_FALSE(adapters::binance_market_frame(garbage[0].payload).has_value());

  EXPECT_TRUE(set_mode("silent").starts_with("HTTP/1.1 200"));
  const auto silent = run(market_frames(1));
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].kind, net::WsFrameKind::ping) << "pings only";

  EXPECT_TRUE(set_mode("split").starts_with("HTTP/1.1 200"));
  const auto split = run(market_frames(1));
  ASSERT_EQ(split.size(), 1u);
  const auto split_rows = adapters::binance_market_frame(split[0].payload);
  ASSERT_TRUE(split_rows);
  for (const auto& row : split_rows->tickers) {
    EXPECT_EQ(row.change_pct, row.symbol == "ETHUSDT" ? -1.25 : 1.25) << row.symbol;
  }

  EXPECT_TRUE(set_mode("sideways").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(set_mode("live").starts_with("HTTP/1.1 200"));
}

TEST_F(FakeExchangesTest, AllMarketRestAnswersReadAsTheFeedReadsThem) {
  auto limiter = limits::Limiter::create().value();
  const auto get = [&](std::string url) { return run(limiter->get(VenueId::binance, std::move(url), 1)); };
  const auto premium = get(adapters::binance_premium_index_url());
  ASSERT_TRUE(premium) << premium.error();
  EXPECT_EQ(adapters::binance_funding_rows(*premium, types::now_ms()).size(), fake_symbols.size());
  const auto hours = get(adapters::binance_funding_info_url());
  ASSERT_TRUE(hours) << hours.error();
  EXPECT_EQ(adapters::binance_funding_hours(*hours).size(), fake_symbols.size());
  const auto oi = get(adapters::binance_oi_change_url("BTCUSDT"));
  ASSERT_TRUE(oi) << oi.error();
  ASSERT_TRUE(adapters::binance_oi_change(*oi).has_value());
  EXPECT_NEAR(adapters::binance_oi_change(*oi)->change_pct, 0.2, 1e-9);
  const auto ls = get(adapters::binance_ls_ratio_url("BTCUSDT"));
  ASSERT_TRUE(ls) << ls.error();
  EXPECT_EQ(adapters::binance_ls_ratio(*ls), 1.25);
}

// The flush sweep's klines: a whole history the sweep can seed a coin from, then the two ways it fails.
TEST_F(FakeExchangesTest, FlushKlinesFollowTheirModes) {
  auto limiter = limits::Limiter::create().value();
  const auto get = [&] { return run(limiter->get(VenueId::binance, adapters::binance_flush_klines_url("ETHUSDT"), 1)); };
  const auto set_mode = [&](std::string_view mode) {
    return control_request(fakes_->control_port(), "POST", fmt::format("/fault/flush_klines?mode={}", mode));
  };
  const auto series = get();
  ASSERT_TRUE(series) << series.error();
  const auto klines = adapters::parse_klines(*series);
  ASSERT_EQ(klines.size(), 499u);
  const auto now = types::now_ms();
  EXPECT_LE(klines.back().open_ms, now);
  EXPECT_GT(klines.back().open_ms + 900000, now) << "the newest is still open";
  feeds::FlushState state;
  feeds::seed_coin(state, "ETHUSDT", klines, now);
  EXPECT_TRUE(state.coins.at("ETHUSDT").rsi.has_value()) << "the wave gives gains and losses";
  EXPECT_FALSE(state.coins.at("ETHUSDT").bars.empty());

  EXPECT_TRUE(set_mode("object").starts_with("HTTP/1.1 200"));
  const auto object = get();
  ASSERT_TRUE(object) << object.error();
  EXPECT_TRUE(object->is_object());
  EXPECT_TRUE(set_mode("garbage").starts_with("HTTP/1.1 200"));
  EXPECT_FALSE(get().has_value());
  EXPECT_TRUE(set_mode("sideways").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(set_mode("series").starts_with("HTTP/1.1 200"));
}

}  // namespace
}  // namespace kestrune::e2e
