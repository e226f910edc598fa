/*
 * Reads fields and rows out of parsed JSON whose shape is not guaranteed. A missing or mistyped
 * part comes back as a null pointer, NaN or an empty optional. The pointers handed out lead into
 * the answer itself, so it must outlive them and stay unmodified.
 */
#include "control/answer_reads.hpp"

#include <charconv>
#include <limits>

#include "control/coin_metrics.hpp"

namespace kestrune::control {

const boost::json::value* present_member(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  if (object == nullptr) {
    return nullptr;
  }
  const auto* member = object->if_contains(key);
  // An explicit JSON null counts as missing.
  return member != nullptr && !member->is_null() ? member : nullptr;
}

double number_at(const boost::json::value& value, std::string_view key) {
  const auto* member = present_member(value, key);
  // NaN keeps a missing number apart from a real 0.
  return member != nullptr ? value_as_f64(*member) : std::numeric_limits<double>::quiet_NaN();
}

const boost::json::array* rows_of(const boost::json::value* answer, std::size_t rows) {
  if (answer == nullptr) {
    return nullptr;
  }
  const auto* array = answer->if_array();
  // The count is a minimum: longer arrays pass, shorter ones give null.
  return array != nullptr && array->size() >= rows ? array : nullptr;
}

std::optional<std::int64_t> futures_data_timestamp(const boost::json::value& row) {
  const auto* stamp = present_member(row, "timestamp");
  if (stamp == nullptr) {
    return std::nullopt;
  }
  if (stamp->is_int64()) {
    return stamp->get_int64();
  }
  if (stamp->is_uint64()) {
    // Checked before the cast, since 9223372036854775808 and above would not fit the signed
    // result.
    const auto value = stamp->get_uint64();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::optional(static_cast<std::int64_t>(value))
               : std::nullopt;
  }
  if (!stamp->is_string()) {
    return std::nullopt;
  }
  const std::string_view text = stamp->get_string();
  // Digits only: from_chars alone would accept "-5" and stop quietly after the 1 of "1.5".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits can still overflow, as a 20-digit text does.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::vector<const boost::json::value*> futures_data_rows(const boost::json::value* answer) {
  std::vector<const boost::json::value*> rows;
  const auto* array = answer != nullptr ? answer->if_array() : nullptr;
  if (array == nullptr) {
    return rows;
  }
  for (const auto& row : *array) {
    // Rows without a usable timestamp are dropped and the rest keep their order, so positions may
    // differ from the array's.
    if (futures_data_timestamp(row)) {
      rows.push_back(&row);
    }
  }
  return rows;
}

}  // namespace kestrune::control
