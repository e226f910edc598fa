/*
 * Pairs each Binance endpoint's row reader with the number format it accepts and with the step
 * that turns its result into an analyzer row. Each factory returns a fresh reader that is fed cell
 * by cell, and its end() runs the Keep step. Klines and statistics keep the adapter's row type,
 * while funding and closes are both reduced to a PricePoint.
 */
#include "analyzer/row_assembly.hpp"

namespace kestrune::analyzer {
namespace {

adapters::BinanceFuturesStat series_stat(std::string_view kind) {
  using enum adapters::BinanceFuturesStat;
  if (kind == "oi") return open_interest;
  if (kind == "taker") return taker_volume;
  if (kind == "ttar") return top_accounts;
  if (kind == "ttpr") return top_positions;
  // "glsr" has no test of its own and arrives here together with unknown kinds, so a misspelt kind
  // gives no error.
  return global_accounts;
}

}  // namespace

std::optional<PricePoint> KeepFunding::operator()(const adapters::RowRead<adapters::BinanceFunding>& read) const {
  if (!read) {
    return std::nullopt;
  }
  // The point is stamped with the funding time, whereas KeepClose uses the candle's open time.
  return PricePoint{.ts = read->funding_time, .value = read->rate};
}

std::optional<PricePoint> KeepClose::operator()(const adapters::RowRead<adapters::BinanceKlineClose>& read) const {
  if (!read) {
    return std::nullopt;
  }
  return PricePoint{.ts = read->open_time, .value = read->close};
}

AnalyzerRows<adapters::BinanceKlineAssembly, KeepRead> kline_rows() {
  return AnalyzerRows<adapters::BinanceKlineAssembly, KeepRead>(
      adapters::BinanceKlineAssembly(adapters::number_or_text_numbers));
}

AnalyzerRows<adapters::BinanceFuturesStatAssembly, KeepRead> series_rows(std::string_view kind) {
  return AnalyzerRows<adapters::BinanceFuturesStatAssembly, KeepRead>(
      adapters::BinanceFuturesStatAssembly(series_stat(kind), adapters::number_or_text_numbers));
}

AnalyzerRows<adapters::BinanceFundingAssembly, KeepFunding> funding_rows() {
  return AnalyzerRows<adapters::BinanceFundingAssembly, KeepFunding>(
      adapters::BinanceFundingAssembly(adapters::decimal_text_numbers));
}

AnalyzerRows<adapters::BinanceKlineCloseAssembly, KeepClose> price_rows() {
  return AnalyzerRows<adapters::BinanceKlineCloseAssembly, KeepClose>(
      adapters::BinanceKlineCloseAssembly(adapters::decimal_text_numbers));
}

}  // namespace kestrune::analyzer
