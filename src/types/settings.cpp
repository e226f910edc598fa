/*
 * Converts Settings to and from JSON. Both input forms go through one field table and the shared
 * record reader, then to_settings fills the struct by position; the writers name the same fields
 * by hand.
 */
#include "types/settings.hpp"

#include <array>

#include "types/json_write.hpp"
#include "types/record_reader.hpp"

namespace kestrune::types {
namespace {

// The order here is that of the array form and of the indexes in to_settings, so change them
// together.
constexpr std::array settings_fields{
    FieldSpec{"session_off_ms", FieldType::i64},
    FieldSpec{"retention_days", FieldType::i64},
    FieldSpec{"max_symbols", FieldType::u64},
};
constexpr RecordSpec settings_spec{"struct Settings", settings_fields};

std::expected<Settings, std::string> to_settings(std::expected<std::vector<FieldValue>, std::string> fields) {
  if (!fields) {
    return std::unexpected(std::move(fields.error()));
  }
  // std::get throws when the variant holds another type, so each type here must match the table:
  // i64, i64, u64.
  return Settings{
      .session_off_ms = std::get<std::int64_t>((*fields)[0]),
      .retention_days = std::get<std::int64_t>((*fields)[1]),
      .max_symbols = std::get<std::uint64_t>((*fields)[2]),
  };
}

}  // namespace

std::expected<Settings, std::string> Settings::from_json(std::string_view text) {
  return to_settings(read_record_text(text, settings_spec));
}

std::expected<Settings, std::string> Settings::from_value_ref(const boost::json::value& value) {
  return to_settings(read_record(value, settings_spec));
}

std::expected<Settings, std::string> Settings::from_value_owned(boost::json::value value) {
  return from_value_ref(value);
}

std::string Settings::to_json() const {
  JsonText out;
  out.begin_object()
      .key("session_off_ms").i64(session_off_ms)
      .key("retention_days").i64(retention_days)
      .key("max_symbols").u64(max_symbols)
      .end_object();
  return out.take();
}

// A new field must be added here and in to_json too; neither reads the table.
boost::json::value Settings::to_value() const {
  return boost::json::object{
      {"session_off_ms", session_off_ms},
      {"retention_days", retention_days},
      {"max_symbols", max_symbols},
  };
}

}  // namespace kestrune::types
