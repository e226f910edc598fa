// The typed readers of Binance's answers (funding history, a futures statistic picked by the flags, 24-hour
// tickers, premium index, exchange information, klines, kline closes, aggTrades) under each rule: a read that
// fails a row under "fail" says which row, one that succeeds gives the rows "leave out" gives, "keep" keeps every
// element, and "leave out" keeps no more rows than the list holds nor a number a strict rule would refuse.
#include <cmath>

#include <boost/json/parse.hpp>

#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "fuzz/fuzz_input.hpp"

using kestrune::fuzz::check;
using namespace kestrune::adapters;

namespace {

constexpr BinanceFuturesStat stats[] = {BinanceFuturesStat::open_interest, BinanceFuturesStat::global_accounts,
                                        BinanceFuturesStat::top_accounts, BinanceFuturesStat::top_positions,
                                        BinanceFuturesStat::taker_volume};

bool finite(double value) { return std::isfinite(value); }
bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

// Text numbers are finite by the rule; every number the reader keeps must be.
bool numbers_finite(const BinanceFunding& row) { return finite(row.rate) && finite(row.mark_price); }
bool numbers_finite(const BinanceFuturesStatRow& row) { return finite(row.value) && finite(row.second); }
bool numbers_finite(const BinanceTicker24h& row) {
  return finite(row.last_price) && finite(row.change_pct) && finite(row.quote_volume);
}
bool numbers_finite(const BinancePremiumIndex& row) {
  return finite(row.mark_price) && finite(row.index_price) && finite(row.last_funding_rate);
}
bool numbers_finite(const BinanceSymbolInfo& row) { return finite(row.tick_size); }
bool numbers_finite(const BinanceKline& row) {
  return finite(row.open) && finite(row.high) && finite(row.low) && finite(row.close) && finite(row.volume) &&
         finite(row.quote_volume) && finite(row.taker_buy_base) && finite(row.taker_buy_quote);
}
bool numbers_finite(const BinanceKlineClose& row) { return finite(row.close); }
bool numbers_finite(const BinanceAggTrade& row) { return finite(row.price) && finite(row.qty); }

std::size_t list_size(const boost::json::value& answer, bool exchange_info) {
  const auto* list = exchange_info ? (answer.is_object() && answer.get_object().contains("symbols")
                                          ? answer.get_object().at("symbols").if_array()
                                          : nullptr)
                                   : answer.if_array();
  return list ? list->size() : 0;
}

template <class Read>
void read_under_each_rule(const boost::json::value& answer, Read read, bool exchange_info = false) {
  const auto size = list_size(answer, exchange_info);
  const auto left_out = read(RowRule{.numbers = decimal_text_numbers});
  const auto failed = read(RowRule{.numbers = decimal_text_numbers, .bad_row = BadRow::fail});
  check(left_out.has_value() || !failed.has_value());
  if (failed) {
    check(*failed == *left_out);
  } else if (failed.error().kind != RowError::Kind::not_a_list && failed.error().kind != RowError::Kind::empty_list) {
    check(failed.error().row < size && !row_error_text(failed.error()).empty());
  }
  if (left_out) {
    check(left_out->size() <= size);
    for (const auto& row : *left_out) check(numbers_finite(row));
  }
  // Keeping counts every element.
  const auto kept = read(RowRule{.numbers = decimal_text_numbers, .bad_row = BadRow::keep});
  check(kept.has_value() == left_out.has_value() && (!kept || kept->size() == size));
  // The JSON-number rule reads at least the rows the text rule reads.
  const auto either = read(RowRule{});
  check(!left_out || (either && either->size() >= left_out->size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto choice = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 8);
  boost::system::error_code error;
  const auto answer = boost::json::parse(choice.rest, error);
  if (error) {
    return 0;
  }
  switch (choice.index) {
    case 0:
      read_under_each_rule(answer, [&](const RowRule& rule) { return read_binance_funding(answer, rule); });
      break;
    case 1:
      read_under_each_rule(answer, [&](const RowRule& rule) {
        return read_binance_futures_stat(stats[choice.flags % 5], answer, rule);
      });
      break;
    case 2:
      read_under_each_rule(answer, [&](const RowRule& rule) { return read_binance_tickers(answer, rule); });
      break;
    case 3:
      read_under_each_rule(answer, [&](const RowRule& rule) { return read_binance_premium_index(answer, rule); });
      break;
    case 4:
      read_under_each_rule(
          answer, [&](const RowRule& rule) { return read_binance_exchange_info(answer, rule); }, true);
      break;
    case 5:
      read_under_each_rule(answer, [&](const RowRule& rule) { return read_binance_klines(answer, rule); });
      break;
    case 6:
      read_under_each_rule(answer, [&](const RowRule& rule) { return read_binance_kline_closes(answer, rule); });
      break;
    default:
      read_under_each_rule(answer, [&](const RowRule& rule) { return read_binance_agg_trades(answer, rule); });
  }
  return 0;
}
