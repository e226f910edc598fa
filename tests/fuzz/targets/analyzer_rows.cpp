// The analyzer's readers of outside input: a Binance history answer as the guarded fetch parses it, read as
// klines, a futures statistic (the kind picked by the first byte's upper bits), funding rates, mark closes, the
// exchange information's universe or the 24-hour tickers; or the run settings from text, checked and summarised.
#include <cmath>

#include <boost/json/parse.hpp>

#include "analyzer/binance_rows.hpp"
#include "analyzer/params.hpp"
#include "analyzer/universe.hpp"
#include "fuzz/fuzz_input.hpp"

using kestrune::fuzz::check;

namespace {

constexpr std::string_view kinds[] = {"oi", "glsr", "ttar", "ttpr", "taker"};

void read_settings(std::string_view text) {
  using kestrune::analyzer::Params;
  const auto params = Params::from_json(text);
  if (!params) {
    return;
  }
  const auto valid = params->validate();
  if (valid) {
    // Whole quarter days within the allowed range.
    check(valid->days >= 0.25 && valid->days <= 3 && std::floor(valid->days * 4) == valid->days * 4);
    check(valid->summary_json().size() == 9);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::analyzer;
  const auto choice = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 7);
  if (choice.index == 6) {
    read_settings(choice.rest);
    return 0;
  }
  boost::system::error_code error;
  const auto answer = boost::json::parse(choice.rest, error);
  if (error) {
    return 0;
  }
  const boost::json::array no_rows;
  const auto& rows = answer.is_array() ? answer.get_array() : no_rows;
  switch (choice.index) {
    case 0:
      for (const auto& kline : collect_klines(rows)) {
        check(std::isfinite(kline.open) && std::isfinite(kline.close) && std::isfinite(kline.taker_buy_quote));
      }
      break;
    case 1:
      for (const auto& point : collect_futures_data(kinds[choice.flags % 5], rows)) {
        check(std::isfinite(point.value) && (!point.second || std::isfinite(*point.second)));
      }
      break;
    case 2:
      for (const auto& point : collect_funding_rates(rows)) {
        check(std::isfinite(point.value));
      }
      break;
    case 3:
      for (const auto& point : collect_price_points(rows)) {
        check(std::isfinite(point.value));
      }
      break;
    case 4:
      for (const auto& entry : collect_usdt_perps(answer)) {
        check(std::isfinite(entry.tick_size));
      }
      break;
    default: {
      QuoteVolumes volumes;
      for (const auto& ticker : rows) {
        read_quote_volumes(volumes, ticker);
      }
      for (const auto& [symbol, volume] : volumes) {
        check(std::isfinite(volume));
      }
    }
  }
  return 0;
}
