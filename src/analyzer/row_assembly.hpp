// How one row of a Binance history answer is read, member by member, whoever walks the answer: the value
// readers over a parsed JSON value and the answer readers straight from the parser both hand each member of a
// row to the row kind's assembly, so the rules of binance_rows.hpp and of an aggTrades element live only here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

#include "analyzer/binance_rows.hpp"
#include "analyzer/replay_bars.hpp"

namespace kestrune::analyzer {

enum class RowShape { array, object, scalar };

// One member of a row as the parser gives it; a nested array or object is only a container. `text` lives as long
// as the call it is handed to.
struct Cell {
  enum class Kind { container, null, boolean, int64, uint64, real, text };
  Kind kind = Kind::null;
  std::int64_t int64 = 0;
  std::uint64_t uint64 = 0;
  double real = 0;
  bool boolean = false;
  std::string_view text;
};

// The cell of a parsed value; its text points into the value.
Cell cell_of(const boost::json::value& value);
// A text holding a finite decimal number; anything else none.
std::optional<double> cell_decimal(const Cell& cell);

// Each assembly: begin(shape) starts a row, cell(index, key, cell) takes its members in order (by position in an
// array row, by key in an object row, where a repeated key's last member wins), end() gives the row or none.
class KlineAssembly {
 public:
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  std::optional<Kline> end() const;

 private:
  static constexpr std::size_t read_elements = 11;
  bool array_ = false;
  std::size_t size_ = 0;
  std::optional<std::int64_t> open_time_;
  std::array<std::optional<double>, read_elements> numbers_{};
};

class SeriesAssembly {
 public:
  explicit SeriesAssembly(std::string_view kind);
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  std::optional<FuturesDataPoint> end() const;

 private:
  std::string_view value_key_;
  bool open_interest_ = false;
  bool object_ = false;
  std::optional<std::int64_t> ts_;
  std::optional<double> value_;
  std::optional<double> second_;
};

class FundingAssembly {
 public:
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  std::optional<PricePoint> end() const;

 private:
  std::optional<std::int64_t> ts_;
  std::optional<double> rate_;
};

// (open time, close) of a mark or index kline.
class PriceAssembly {
 public:
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  std::optional<PricePoint> end() const;

 private:
  bool array_ = false;
  std::optional<std::int64_t> ts_;
  std::optional<double> close_;
};

// Every element is a row, one that does not read a row of zeros.
class AggTradeAssembly {
 public:
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  std::optional<AggTradeRow> end() const { return row_; }

 private:
  AggTradeRow row_;
};

// Hands a parsed row's members to the assembly.
template <class Assembly>
auto assemble(Assembly& assembly, const boost::json::value& row) {
  if (const auto* array = row.if_array()) {
    assembly.begin(RowShape::array);
    for (std::size_t index = 0; index < array->size(); ++index) assembly.cell(index, {}, cell_of((*array)[index]));
  } else if (const auto* object = row.if_object()) {
    assembly.begin(RowShape::object);
    std::size_t index = 0;
    for (const auto& member : *object) assembly.cell(index++, member.key(), cell_of(member.value()));
  } else {
    assembly.begin(RowShape::scalar);
  }
  return assembly.end();
}

}  // namespace kestrune::analyzer
