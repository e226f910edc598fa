/*
 * Collects what a reply needs from the limiter, the venue adapters, the store and the hub's
 * readings. gather_stats_inputs takes its steps one after another; only the Binance requests run
 * together. The TradFi class must be known before the CoinGecko step, because it decides whether
 * CoinGecko is asked at all. Each coroutine holds the shared parts by value, which keeps them
 * alive while it is suspended.
 */
#include "stats/stats_sources.hpp"

#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_series.hpp"
#include "net/runtime/join_all.hpp"
#include "stats/coingecko_market.hpp"
#include "stats/stats_parts.hpp"
#include "store/store.hpp"
#include "types/symbols.hpp"

namespace kestrune::stats {
namespace {

// 26 hours, 2 more than the change looks back, so that the series can hold points on both sides of
// the 24-hour mark.
constexpr std::int64_t oi_series_reach_ms = 93600000;
constexpr std::int64_t funding_reach_ms = 604800000;

boost::asio::awaitable<adapters::BinanceStats> binance_stats(std::shared_ptr<StatsParts> parts, std::string symbol) {
  // Collected first and awaited as one group, so the wait follows the slowest request and not the
  // sum of them.
  std::vector<boost::asio::awaitable<limits::JsonResult>> requests;
  for (auto& request : adapters::binance_stats_requests(symbol)) {
    requests.push_back(parts->limiter->get(request.venue, std::move(request.url), request.weight));
  }
  auto joined = co_await net::join_all(std::move(requests));
  adapters::StatsAnswers answers;
  for (std::size_t index = 0; index < joined.size(); ++index) {
    // Each answer keeps the index of its request, the only thing here that ties the two together.
    // A failed request leaves its error in its own place and the other answers still count.
    answers[index] = joined[index] ? std::move(*joined[index]) : adapters::JsonAnswer(std::unexpected(joined[index].error()));
  }
  co_return adapters::read_binance_stats(answers, symbol);
}

double oi_now_usd(const hub::MarketStats& readings, const std::string& symbol) {
  double total = 0;
  for (const auto venue : types::all_venues) {
    // A venue without a reading adds nothing; when none has one the total is 0, which
    // compute_metrics treats as absent.
    if (const auto point = readings.latest_oi(symbol, venue)) {
      total += point->usd;
    }
  }
  return total;
}

// Null when no adapter serves the positioning source; latest_positioning then skips the fetch and
// falls back on the hub's record.
std::shared_ptr<adapters::Venue> positioning_venue(const pollers::PollerHub& venues) {
  const auto venue = types::venue_with(&types::VenueInfo::positioning_source);
  for (const auto& adapter : venues.adapters()) {
    if (adapter->venue() == venue) {
      return adapter;
    }
  }
  return nullptr;
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> tradfi_class(std::shared_ptr<StatsParts> parts, std::string symbol) {
  // The reference holds across the await because this coroutine's own parts keeps the table alive.
  auto& classes = *parts->classes;
  if (classes.needs_refresh(parts->clock->now_ms())) {
    if (auto info = co_await adapters::binance_exchange_info(parts->venues->rest())) {
      types::learn_tradfi_symbols(adapters::binance_tradfi_listings(*info), classes, *parts->clock);
    } else {
      // The next call asks again: the learned time stays as it was.
      classes.fall_back_to_fixed_indexes();
    }
  }
  const auto found = classes.class_of(symbol);
  // Makes a string of its own, so that the result does not hang on a table that a later refresh
  // may change.
  co_return found ? std::optional<std::string>(*found) : std::nullopt;
}

boost::asio::awaitable<std::optional<types::PositioningPoint>> latest_positioning(std::shared_ptr<StatsParts> parts,
                                                                                 std::string symbol) {
  const auto cached = parts->readings->latest_positioning(symbol);
  // At exactly 360000 ms the record is already too old and a new one is fetched.
  if (cached && parts->clock->now_ms() - cached->ts < positioning_max_age_ms) {
    co_return cached;
  }
  if (const auto adapter = positioning_venue(*parts->venues)) {
    auto fetched = co_await adapter->positioning(symbol);
    // The fetch must have succeeded, returned a record and given a gls above 0; otherwise nothing
    // is saved and the older record is returned.
    if (fetched && *fetched && (*fetched)->gls > 0) {
      parts->venues->market_store().save_positioning(symbol, **fetched);
      parts->venues->note_positioning(symbol, **fetched);
      co_return *fetched;
    }
  }
  co_return cached;
}

boost::asio::awaitable<StatsInputs> gather_stats_inputs(std::shared_ptr<StatsParts> parts, std::string symbol) {
  StatsInputs inputs{.symbol = symbol, .base = types::split_base_quote(symbol).base};
  inputs.binance = co_await binance_stats(parts, symbol);
  inputs.tradfi_class = co_await tradfi_class(parts, symbol);
  if (!inputs.tradfi_class) {
    // These are plain references into parts, which this coroutine holds until the await is done.
    const CoinGeckoSources sources{
        .limiter = *parts->limiter, .store = parts->venues->market_store(), .clock = *parts->clock};
    auto market = co_await coingecko_market(sources, inputs.base);
    if (market) {
      inputs.cg_market = std::move(*market);
    } else {
      inputs.cg_failure = std::move(market.error());
    }
  }
  inputs.oi_now_usd = oi_now_usd(*parts->readings, symbol);
  // Read after the awaits above, so that both history windows are counted back from the present.
  const std::int64_t now = parts->clock->now_ms();
  inputs.oi_series = parts->venues->market_store().load_oi_cleaned(symbol, now - oi_series_reach_ms);
  const auto funding = parts->venues->market_store().load_funding(symbol, now - funding_reach_ms);
  inputs.funding_pct = adapters::binance_funding_pct(funding);
  inputs.positioning = co_await latest_positioning(parts, symbol);
  co_return inputs;
}

}  // namespace kestrune::stats
