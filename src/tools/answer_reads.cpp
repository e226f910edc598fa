#include "tools/answer_reads.hpp"

#include <limits>

#include "adapters/binance/binance_futures_data.hpp"
#include "tools/coin_metrics.hpp"

namespace kestrune::tools {

const boost::json::value* present_member(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  if (object == nullptr) {
    return nullptr;
  }
  const auto* member = object->if_contains(key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

double number_at(const boost::json::value& value, std::string_view key) {
  const auto* member = present_member(value, key);
  return member != nullptr ? value_as_f64(*member) : std::numeric_limits<double>::quiet_NaN();
}

const boost::json::array* rows_of(const boost::json::value* answer, std::size_t rows) {
  if (answer == nullptr) {
    return nullptr;
  }
  const auto* array = answer->if_array();
  return array != nullptr && array->size() >= rows ? array : nullptr;
}

std::vector<const boost::json::value*> futures_data_rows(const boost::json::value* answer) {
  return answer != nullptr ? adapters::futures_data_rows(*answer) : std::vector<const boost::json::value*>{};
}

}  // namespace kestrune::tools
