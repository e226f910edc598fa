// CoinGecko's market answer read under both rules for a row that cannot be read: giving up must read the same
// rows as leaving out whenever it reads at all, leaving out must keep every row it can read in order, and no
// number may be an infinity or a NaN.
#include <cmath>
#include <cstdlib>
#include <optional>

#include <boost/json/parse.hpp>

#include "services/coingecko/market_rows.hpp"

namespace {

using kestrune::services::coingecko::MarketRow;

bool finite(const std::optional<double>& number) { return !number || std::isfinite(*number); }

bool all_finite(const MarketRow& row) {
  return finite(row.current_price) && finite(row.market_cap) && finite(row.total_volume) &&
         finite(row.circulating_supply) && finite(row.total_supply) && finite(row.max_supply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::services::coingecko;
  boost::system::error_code error;
  const auto answer = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error) {
    return 0;
  }
  const auto kept = read_market_rows(answer, UnreadRow::leave_out);
  const auto strict = read_market_rows(answer, UnreadRow::fail);
  if (kept.has_value() != answer.is_array() || (strict && (!kept || *strict != *kept))) {
    std::abort();
  }
  if (!kept) {
    return 0;
  }
  std::size_t next = 0;
  for (const auto& element : answer.get_array()) {
    if (const auto row = read_market_row(element)) {
      if (next >= kept->size() || (*kept)[next] != *row || !all_finite(*row)) {
        std::abort();
      }
      ++next;
    }
  }
  if (next != kept->size()) {
    std::abort();
  }
  return 0;
}
