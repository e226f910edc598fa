// Reads flat records (Settings, ViewSub, SignalConfig, LiveRules) from their JSON forms: an object by field name,
// unknown keys skipped, or an array by position. Full records need every field; partial ones leave absent fields
// to the caller, which keeps its defaults for them (assign_field).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::types {

enum class FieldType { text, i64, u64, u32, f64, boolean };

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

struct RecordSpec {
  std::string_view name;  // as the messages name it: "struct Settings"
  std::span<const FieldSpec> fields;
};

// One field as read: text -> string, i64 -> int64_t, u64 and u32 -> uint64_t, f64 -> double (any JSON number),
// boolean -> bool (true or false only).
using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;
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

// The field type of a record member's C++ type.
template <class T>
constexpr FieldType field_type_of() {
  if constexpr (std::is_same_v<T, double>) {
    return FieldType::f64;
  } else if constexpr (std::is_same_v<T, bool>) {
    return FieldType::boolean;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return FieldType::u32;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return FieldType::i64;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return FieldType::text;
  } else {
    static_assert(std::is_same_v<T, std::uint64_t>);
    return FieldType::u64;
  }
}

// Overwrites a member with its field as read; an absent field keeps the member's default.
template <class T>
void assign_field(T& member, const OptionalField& read) {
  if (!read) {
    return;
  }
  if constexpr (std::is_same_v<T, std::uint32_t>) {
    member = static_cast<std::uint32_t>(std::get<std::uint64_t>(*read));  // range checked by the reader
  } else {
    member = std::get<T>(*read);
  }
}

// The specs of a record's fields, from `visit(record, fn)`, which calls fn(name, member) in declared order.
template <class Record, class Visit>
std::vector<FieldSpec> record_fields(Visit visit) {
  std::vector<FieldSpec> out;
  Record record;
  visit(record, [&](std::string_view name, auto& member) {
    out.push_back({name, field_type_of<std::remove_cvref_t<decltype(member)>>()});
  });
  return out;
}

// A default record with every field the partial reading holds written over its member.
template <class Record, class Visit>
std::expected<Record, std::string> defaulted_record(std::expected<std::vector<OptionalField>, std::string> fields,
                                                    Visit visit) {
  if (!fields) {
    return std::unexpected(std::move(fields.error()));
  }
  Record record;
  std::size_t index = 0;
  visit(record, [&](std::string_view, auto& member) { assign_field(member, (*fields)[index++]); });
  return record;
}

}  // namespace kestrune::types
