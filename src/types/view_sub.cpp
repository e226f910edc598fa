/*
 * Reads a ViewSub from a JSON value by handing a constant table of field names and types to the
 * shared record reader, whose error text is passed on unchanged.
 */
#include "types/view_sub.hpp"

#include <array>

#include "types/record_reader.hpp"

namespace kestrune::types {
namespace {

// The order matters, because from_value_ref takes the values by position: 0 is symbol, 3 is mask.
constexpr std::array view_sub_fields{
    FieldSpec{"symbol", FieldType::text},
    FieldSpec{"tf_min", FieldType::i64},
    FieldSpec{"group", FieldType::i64},
    FieldSpec{"mask", FieldType::u32},
};
constexpr RecordSpec view_sub_spec{"struct ViewSub", view_sub_fields};

}  // namespace

std::expected<ViewSub, std::string> ViewSub::from_value_ref(const boost::json::value& value) {
  auto fields = read_record(value, view_sub_spec);
  if (!fields) {
    return std::unexpected(std::move(fields.error()));
  }
  // The mask arrives as a 64-bit value and is narrowed to its 32 bits here.
  return ViewSub{
      .symbol = std::move(std::get<std::string>((*fields)[0])),
      .tf_min = std::get<std::int64_t>((*fields)[1]),
      .group = std::get<std::int64_t>((*fields)[2]),
      .mask = static_cast<std::uint32_t>(std::get<std::uint64_t>((*fields)[3])),
  };
}

std::expected<ViewSub, std::string> ViewSub::from_value_owned(boost::json::value value) {
  return from_value_ref(value);
}

}  // namespace kestrune::types
