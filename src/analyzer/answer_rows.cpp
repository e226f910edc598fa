#include "analyzer/answer_rows.hpp"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "analyzer/row_assembly.hpp"
#include "limits/limiter.hpp"

namespace kestrune::analyzer {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Containers open around a row and around a row's member.
constexpr std::size_t row_depth = 1;
constexpr std::size_t cell_depth = 2;

// Fills the rows of a top-level array as the parser meets them, its members' texts and keys gathered from their
// parts. Deeper values are only walked past; the parser itself checks the whole body. The size limits are those
// of Boost.JSON's value parser, so a body fails the same.
template <class Assembly>
class RowsHandler {
 public:
  using Row = typename decltype(std::declval<const Assembly&>().end())::value_type;

  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  explicit RowsHandler(Assembly assembly) : assembly_(std::move(assembly)) {}

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return open(RowShape::array); }
  bool on_array_end(std::size_t, error_code&) { return close(); }
  bool on_object_begin(error_code&) { return open(RowShape::object); }
  bool on_object_end(std::size_t, error_code&) { return close(); }
  bool on_string_part(string_view part, std::size_t, error_code&) {
    if (in_row_member()) text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view part, std::size_t, error_code&) {
    if (!in_row_member()) return scalar();
    if (text_.empty()) return member({.kind = Cell::Kind::text, .text = std::string_view(part.data(), part.size())});
    text_.append(part.data(), part.size());
    member({.kind = Cell::Kind::text, .text = text_});
    text_.clear();
    return true;
  }
  bool on_key_part(string_view part, std::size_t, error_code&) {
    if (in_row_member()) key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code&) {
    if (in_row_member()) key_.append(part.data(), part.size());
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t value, string_view, error_code&) {
    return in_row_member() ? member({.kind = Cell::Kind::int64, .int64 = value}) : scalar();
  }
  bool on_uint64(std::uint64_t value, string_view, error_code&) {
    return in_row_member() ? member({.kind = Cell::Kind::uint64, .uint64 = value}) : scalar();
  }
  bool on_double(double value, string_view, error_code&) {
    return in_row_member() ? member({.kind = Cell::Kind::real, .real = value}) : scalar();
  }
  bool on_bool(bool value, error_code&) {
    return in_row_member() ? member({.kind = Cell::Kind::boolean, .boolean = value}) : scalar();
  }
  bool on_null(error_code&) { return in_row_member() ? member({}) : scalar(); }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  std::optional<std::vector<Row>> take() { return listing_ ? std::optional(std::move(rows_)) : std::nullopt; }

 private:
  bool in_row_member() const { return listing_ && depth_ == cell_depth; }

  bool open(RowShape shape) {
    if (depth_ == 0) {
      listing_ = shape == RowShape::array;
    } else if (listing_ && depth_ == row_depth) {
      assembly_.begin(shape);
      index_ = 0;
    } else if (in_row_member()) {
      member({.kind = Cell::Kind::container});
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (listing_ && depth_ == row_depth) end_row();
    return true;
  }

  // A value that is neither a row's member nor a container: a row of its own when it is an element of the list.
  bool scalar() {
    if (listing_ && depth_ == row_depth) {
      assembly_.begin(RowShape::scalar);
      end_row();
    }
    return true;
  }

  bool member(const Cell& cell) {
    assembly_.cell(index_++, key_, cell);
    key_.clear();
    return true;
  }

  void end_row() {
    if (auto row = assembly_.end()) rows_.push_back(std::move(*row));
  }

  Assembly assembly_;
  std::vector<Row> rows_;
  std::size_t depth_ = 0;
  bool listing_ = false;  // the answer is an array
  std::size_t index_ = 0;
  std::string key_;   // of the member whose value comes next, in an object row
  std::string text_;  // the parts of a member's text so far
};

template <class Assembly>
auto read_answer(std::string_view body, Assembly assembly)
    -> AnswerRows<typename RowsHandler<Assembly>::Row> {
  boost::json::basic_parser<RowsHandler<Assembly>> parser(boost::json::parse_options{}, std::move(assembly));
  error_code error;
  const std::size_t read = parser.write_some(false, body.data(), body.size(), error);
  if (!error && read < body.size()) {
    error = boost::json::error::extra_data;  // as boost::json::parse has it
  }
  if (error) {
    return std::unexpected(limits::body_decoding_error(error));
  }
  return parser.handler().take();
}

}  // namespace

AnswerRows<Kline> read_kline_answer(std::string_view body) { return read_answer(body, kline_rows()); }

AnswerRows<FuturesDataPoint> read_futures_data_answer(std::string_view kind, std::string_view body) {
  return read_answer(body, series_rows(kind));
}

AnswerRows<PricePoint> read_funding_answer(std::string_view body) { return read_answer(body, funding_rows()); }

AnswerRows<PricePoint> read_price_kline_answer(std::string_view body) { return read_answer(body, price_rows()); }

AnswerRows<AggTradeRow> read_agg_trade_answer(std::string_view body) { return read_answer(body, agg_trade_rows()); }

}  // namespace kestrune::analyzer
