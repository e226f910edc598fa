/*
 * Reads rows from JSON values that are already parsed, using the same row assemblies that
 * answer_rows.cpp fills straight from the parser. Each reader picks the assembly for its kind of
 * row; the collectors run it over a whole array. A change to an assembly therefore reaches both
 * ways of reading.
 */
#include "analyzer/binance_rows.hpp"

#include "analyzer/row_assembly.hpp"

namespace kestrune::analyzer {
namespace {

// One assembly serves all rows in turn, and the kept records stay in the array's order.
template <class Assembly>
auto collect(const boost::json::array& rows, Assembly assembly) {
  std::vector<typename decltype(assembly.end())::value_type> out;
  // An upper bound, as refused rows add nothing.
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto record = adapters::assemble(assembly, row)) {
      out.push_back(std::move(*record));
    }
  }
  return out;
}

}  // namespace

std::optional<double> decimal_text(const boost::json::value& value) {
  return adapters::decimal_text_cell(adapters::cell_of(value));
}

std::optional<Kline> parse_kline_row(const boost::json::value& row) {
  auto assembly = kline_rows();
  return adapters::assemble(assembly, row);
}

std::vector<Kline> collect_klines(const boost::json::array& rows) { return collect(rows, kline_rows()); }

std::optional<FuturesDataPoint> read_series_point(std::string_view kind, const boost::json::value& row) {
  auto assembly = series_rows(kind);
  return adapters::assemble(assembly, row);
}

// The kind is chosen once for the whole array, so its rows must all belong to one series.
std::vector<FuturesDataPoint> collect_futures_data(std::string_view kind, const boost::json::array& rows) {
  return collect(rows, series_rows(kind));
}

std::optional<PricePoint> read_funding_point(const boost::json::value& row) {
  auto assembly = funding_rows();
  return adapters::assemble(assembly, row);
}

std::vector<PricePoint> collect_funding_rates(const boost::json::array& rows) {
  return collect(rows, funding_rows());
}

std::vector<PricePoint> collect_price_points(const boost::json::array& rows) { return collect(rows, price_rows()); }

}  // namespace kestrune::analyzer
