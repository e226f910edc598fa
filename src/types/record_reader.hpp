// Reads flat records (Settings, ViewSub, SignalConfig) from their JSON forms: an object by field name, unknown keys
// skipped, or an array by position. Full records need every field; partial ones leave absent fields to the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::types {

enum class FieldType { text, i64, u64, u32, f64 };

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

struct RecordSpec {
  std::string_view name;  // as the messages name it: "struct Settings"
  std::span<const FieldSpec> fields;
};

// One field as read: text -> string, i64 -> int64_t, u64 and u32 -> uint64_t, f64 -> double (any JSON number).
using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, double>;
// A field of a partial record; empty when the object lacks its key or the array ends before it.
using OptionalField = std::optional<FieldValue>;

// The fields in the order of spec.fields, or the first failure.
std::expected<std::vector<FieldValue>, std::string> read_record(const boost::json::value& value,
                                                                const RecordSpec& spec);

// The same from JSON text, which can also hold a key twice ("duplicate field `{}`") and integer literals beyond
// 64 bits (refused as out of range, not read as floats).
std::expected<std::vector<FieldValue>, std::string> read_record_text(std::string_view text, const RecordSpec& spec);

// Partial forms: absent keys and a short array are no failure; an array longer than the record still is.
std::expected<std::vector<OptionalField>, std::string> read_partial_record(const boost::json::value& value,
                                                                           const RecordSpec& spec);
std::expected<std::vector<OptionalField>, std::string> read_partial_record_text(std::string_view text,
                                                                                const RecordSpec& spec);

}  // namespace kestrune::types
