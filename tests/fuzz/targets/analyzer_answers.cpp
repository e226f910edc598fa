// The analyzer's answer readers straight from the parser against the value road on the same body: the guarded
// fetch's decoding, then the value readers. The first byte picks klines, a futures statistic (its kind by the
// byte's upper bits), funding rates, mark closes or an aggTrades page; both must give the same rows or the same
// error text.
#include <boost/json/array.hpp>

#include "analyzer/answer_rows.hpp"
#include "fuzz/fuzz_input.hpp"
#include "limits/limiter.hpp"

using kestrune::fuzz::check;

namespace {

using namespace kestrune::analyzer;

constexpr std::string_view kinds[] = {"oi", "glsr", "ttar", "ttpr", "taker"};

template <class Row, class Collect>
void check_same(const AnswerRows<Row>& read, std::string_view body, Collect collect) {
  const auto value = kestrune::limits::decode_json_body(body);
  if (!value) {
    check(!read && read.error() == value.error());
    return;
  }
  check(read.has_value());
  if (!value->is_array()) {
    check(!*read);
    return;
  }
  check(*read && **read == collect(value->get_array()));
}

std::vector<AggTradeRow> agg_trades(const boost::json::array& rows) {
  std::vector<AggTradeRow> out;
  for (const auto& row : rows) out.push_back(read_agg_trade(row));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto choice = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  const auto body = choice.rest;
  switch (choice.index) {
    case 0:
      check_same(read_kline_answer(body), body, collect_klines);
      break;
    case 1: {
      const auto kind = kinds[choice.flags % 5];
      check_same(read_futures_data_answer(kind, body), body,
                 [kind](const boost::json::array& rows) { return collect_futures_data(kind, rows); });
      break;
    }
    case 2:
      check_same(read_funding_answer(body), body, collect_funding_rates);
      break;
    case 3:
      check_same(read_price_kline_answer(body), body, collect_price_points);
      break;
    default:
      check_same(read_agg_trade_answer(body), body, agg_trades);
  }
  return 0;
}
