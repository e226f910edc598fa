/*
 * Reads a JSON object or array into one slot per field of a RecordSpec, either from a parsed value
 * or straight from text. Both ways turn each member into a Found and store it through Collected,
 * which checks it against the field's type; the text way does this in parser callbacks, without
 * building a document. Object members are matched by name and array elements by position. The
 * partial readers leave absent fields empty, and the full readers pass the same result through
 * require_all, which refuses gaps. Errors come back as text, and the first one ends the reading.
 */
#include "types/record_reader.hpp"

#include <optional>

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/format.h>

#include "types/json_read.hpp"

namespace kestrune::types {
namespace {

// Picks the reader by the field's declared type; the reader decides whether the found value fits,
// and its error text is passed on unchanged.
std::expected<FieldValue, std::string> read_field(const Found& found, FieldType type) {
  auto widen = [](auto&& result) -> std::expected<FieldValue, std::string> {
    if (!result) {
      return std::unexpected(std::move(result.error()));
    }
    return FieldValue{*result};
  };
  switch (type) {
    case FieldType::text: return widen(read_string(found));
    case FieldType::i64: return widen(read_i64(found));
    case FieldType::u64: return widen(read_u64(found));
    // A u32 is range-checked by its own reader but kept as a 64-bit unsigned value, so u32 and u64
    // fields share one form in FieldValue.
    case FieldType::u32: {
      auto narrow = read_u32(found);
      if (!narrow) {
        return std::unexpected(std::move(narrow.error()));
      }
      return FieldValue{std::uint64_t{*narrow}};
    }
    case FieldType::f64: return widen(read_f64(found));
    case FieldType::boolean: return widen(read_bool(found));
  }
  return std::unexpected(std::string("unknown field type"));
}

// The index found here is also the slot in Collected. If two fields had the same name, the first
// would take the value.
std::optional<std::size_t> field_index(const RecordSpec& spec, std::string_view key) {
  for (std::size_t index = 0; index < spec.fields.size(); ++index) {
    if (spec.fields[index].name == key) {
      return index;
    }
  }
  return std::nullopt;
}

// Collected fields; empty slots are fields not seen yet.
class Collected {
public:
  // Holds the spec by reference, so the spec has to outlive this object.
  explicit Collected(const RecordSpec& spec) : spec_(spec), values_(spec.fields.size()) {}

  bool seen(std::size_t index) const { return values_[index].has_value(); }

  // Returns the error text, or nothing on success, so a result that tests true means failure. A
  // failed read leaves the slot as it was.
  std::optional<std::string> store(std::size_t index, const Found& found) {
    auto value = read_field(found, spec_.fields[index].type);
    if (!value) {
      return std::move(value.error());
    }
    values_[index] = std::move(*value);
    return std::nullopt;
  }

  // Moves the slots out, so nothing can be stored or looked up afterwards.
  std::expected<std::vector<OptionalField>, std::string> finish_object() { return std::move(values_); }

  // Only surplus elements fail here: with three fields, four elements give "invalid length 4",
  // while two pass and leave the last slot empty for require_all to judge.
  std::expected<std::vector<OptionalField>, std::string> finish_array(std::size_t element_count) {
    if (element_count > spec_.fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", element_count));
    }
    return std::move(values_);
  }

private:
  const RecordSpec& spec_;
  std::vector<OptionalField> values_;
};

// SAX handler: reads the members of the top-level object or array and skips whatever is nested deeper.
class RecordHandler {
public:
  // Boost.JSON's basic_parser requires these four limits of its handler and stops with an error
  // when the input exceeds one.
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  explicit RecordHandler(const RecordSpec& spec) : spec_(spec), collected_(spec) {}

  // Set by fail() with the full message, since an error_code cannot carry one.
  std::optional<std::string> failure;
  // Set once, when the top-level object or array closes.
  std::optional<std::expected<std::vector<OptionalField>, std::string>> result;
  std::size_t element_count() const { return element_count_; }
  bool read_array() const { return form_ == Form::array; }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }

  bool on_object_begin(boost::json::error_code& ec) { return on_container_begin(Found::Kind::map, ec); }
  bool on_array_begin(boost::json::error_code& ec) { return on_container_begin(Found::Kind::sequence, ec); }
  bool on_object_end(std::size_t, boost::json::error_code&) { return on_container_end(); }
  bool on_array_end(std::size_t, boost::json::error_code&) { return on_container_end(); }

  // The parser may deliver a key in pieces; the last one comes to on_key, which needs the whole
  // name for the lookup.
  bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    if (depth_ == 1) {
      text_.append(part.data(), part.size());
    }
    return true;
  }

  bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code& ec) {
    if (depth_ != 1) {
      return true;
    }
    text_.append(part.data(), part.size());
    // An unknown key leaves the slot empty, and its value is then skipped.
    slot_ = field_index(spec_, text_);
    text_.clear();
    // Only known fields are checked for repeats; an unknown key may occur any number of times.
    if (slot_ && collected_.seen(*slot_)) {
      return fail(fmt::format("duplicate field `{}`", spec_.fields[*slot_].name), ec);
    }
    return true;
  }

  bool on_string_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    // Depth 0 is kept as well, so that a bare string in place of a record reaches the error
    // message whole.
    if (depth_ <= 1) {
      text_.append(part.data(), part.size());
    }
    return true;
  }

  bool on_string(boost::json::string_view part, std::size_t, boost::json::error_code& ec) {
    if (depth_ > 1) {
      return true;
    }
    text_.append(part.data(), part.size());
    const bool ok = on_scalar(Found{.kind = Found::Kind::string, .text = text_}, ec);
    // Keys and strings share this buffer, so it has to be empty before the next one starts.
    text_.clear();
    return ok;
  }

  bool on_number_part(boost::json::string_view part, boost::json::error_code&) {
    if (depth_ <= 1) {
      number_.append(part.data(), part.size());
    }
    return true;
  }

  bool on_int64(std::int64_t number, boost::json::string_view, boost::json::error_code& ec) {
    // The value arrives already converted, but pieces of its literal may have been gathered and
    // would otherwise run into the next number.
    number_.clear();
    return on_scalar(Found{.kind = Found::Kind::integer, .int_value = number}, ec);
  }

  bool on_uint64(std::uint64_t number, boost::json::string_view, boost::json::error_code& ec) {
    number_.clear();
    return on_scalar(Found{.kind = Found::Kind::unsigned_integer, .uint_value = number}, ec);
  }

  bool on_double(double number, boost::json::string_view part, boost::json::error_code& ec) {
    // Nothing was gathered at this depth, so there is nothing to clear.
    if (depth_ > 1) {
      return true;
    }
    number_.append(part.data(), part.size());
    // The parser hands integer literals beyond 64 bits over as doubles; they are still integers.
    const bool integer_literal = number_.find_first_of(".eE") == std::string::npos;
    // 18446744073709551616 has no point or exponent and is reported as a big integer, while 1e3 is
    // floating although its value is whole.
    const bool ok = on_scalar(Found{.kind = integer_literal ? Found::Kind::big_integer : Found::Kind::floating,
                                    .float_value = number,
                                    .text = number_},
                              ec);
    number_.clear();
    return ok;
  }

  bool on_bool(bool flag, boost::json::error_code& ec) {
    return on_scalar(Found{.kind = Found::Kind::boolean, .bool_value = flag}, ec);
  }

  bool on_null(boost::json::error_code& ec) { return on_scalar(Found{.kind = Found::Kind::null}, ec); }

  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
  enum class Form { none, object, array };

  // The parser requires an error code to be set whenever a callback returns false;
  // parse_record_text then prefers the message kept here.
  bool fail(std::string message, boost::json::error_code& ec) {
    failure = std::move(message);
    ec = boost::json::error::exception;
    return false;
  }

  // Which field the value that starts now belongs to, when it sits directly in the record.
  std::optional<std::size_t> begin_member() {
    if (form_ == Form::array) {
      // Elements past the last field are counted too, so that finish_array can report the array's
      // real length.
      const auto index = element_count_++;
      return index < spec_.fields.size() ? std::optional<std::size_t>(index) : std::nullopt;
    }
    // Takes the slot chosen by on_key and empties it, so that one key serves one value.
    return std::exchange(slot_, std::nullopt);
  }

  bool on_scalar(const Found& found, boost::json::error_code& ec) {
    // The record itself has to be an object or array, so a scalar at the top level is an error.
    if (depth_ == 0) {
      return fail(invalid_type(found, spec_.name), ec);
    }
    if (depth_ > 1) {
      return true;
    }
    // Called once for each value directly in the record, wanted or not, because it also advances
    // the element count.
    const auto slot = begin_member();
    if (!slot) {
      return true;
    }
    if (auto error = collected_.store(*slot, found)) {
      return fail(std::move(*error), ec);
    }
    return true;
  }

  bool on_container_begin(Found::Kind kind, boost::json::error_code& ec) {
    if (depth_ == 0) {
      form_ = kind == Found::Kind::map ? Form::object : Form::array;
    } else if (depth_ == 1) {
      // A nested object or array is offered to its field by kind alone, before the depth grows;
      // its contents are then passed over.
      if (const auto slot = begin_member()) {
        if (auto error = collected_.store(*slot, Found{.kind = kind})) {
          return fail(std::move(*error), ec);
        }
      }
    }
    ++depth_;
    return true;
  }

  bool on_container_end() {
    // Back at depth 0 the record is complete, and its slots are moved into the result.
    if (--depth_ == 0) {
      result = form_ == Form::object ? collected_.finish_object() : collected_.finish_array(element_count_);
    }
    return true;
  }

  const RecordSpec& spec_;
  Collected collected_;
  Form form_ = Form::none;
  // 0 outside the record, 1 directly inside it, more within nested values; only values at depth 1
  // are stored.
  std::size_t depth_ = 0;
  std::size_t element_count_ = 0;
  std::optional<std::size_t> slot_;
  std::string text_;
  std::string number_;
};

struct ParsedText {
  std::expected<std::vector<OptionalField>, std::string> fields;
  std::optional<std::size_t> array_length;  // set when the record came as an array
};

ParsedText parse_record_text(std::string_view text, const RecordSpec& spec) {
  boost::json::basic_parser<RecordHandler> parser(boost::json::parse_options{}, spec);
  boost::json::error_code ec;
  // With more set to false the parser takes this as the whole input, so a text that ends too early
  // is an error.
  const auto consumed = parser.write_some(/*more=*/false, text.data(), text.size(), ec);
  auto& handler = parser.handler();
  // Tested before ec, because fail() sets both and only this one says what was wrong with the
  // record.
  if (handler.failure) {
    return {std::unexpected(std::move(*handler.failure)), std::nullopt};
  }
  if (ec) {
    return {std::unexpected(fmt::format("invalid JSON at byte {}: {}", consumed, ec.message())), std::nullopt};
  }
  // The parser stops after one complete value without an error, so anything left over has to be
  // caught here.
  if (consumed < text.size()) {
    return {std::unexpected(fmt::format("invalid JSON at byte {}: trailing characters", consumed)), std::nullopt};
  }
  // The result is set by now: a scalar at the top has already failed, and an object or array has
  // closed without an error.
  return {std::move(*handler.result),
          handler.read_array() ? std::optional<std::size_t>(handler.element_count()) : std::nullopt};
}

// A full record from its partial reading: a short array fails first, then the first absent field in field order.
std::expected<std::vector<FieldValue>, std::string> require_all(ParsedText parsed, const RecordSpec& spec) {
  if (!parsed.fields) {
    return std::unexpected(std::move(parsed.fields.error()));
  }
  // For a three-field spec, two elements fail here with the length rather than as a missing third
  // field.
  if (parsed.array_length && *parsed.array_length < spec.fields.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements", *parsed.array_length,
                                       spec.name, spec.fields.size()));
  }
  std::vector<FieldValue> out;
  out.reserve(parsed.fields->size());
  for (std::size_t index = 0; index < parsed.fields->size(); ++index) {
    auto& field = (*parsed.fields)[index];
    // Only an object can still have gaps here, since an array that passed the length check filled
    // every slot.
    if (!field) {
      return std::unexpected(fmt::format("missing field `{}`", spec.fields[index].name));
    }
    out.push_back(std::move(*field));
  }
  return out;
}

}  // namespace

// Applies the text reader's rules to a parsed value. Members are read in the object's own order,
// so with several bad ones the first in that order is reported.
std::expected<std::vector<OptionalField>, std::string> read_partial_record(const boost::json::value& value,
                                                                           const RecordSpec& spec) {
  Collected collected(spec);
  if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      if (const auto slot = field_index(spec, member.key())) {
        if (auto error = collected.store(*slot, found_of(member.value()))) {
          return std::unexpected(std::move(*error));
        }
      }
    }
    return collected.finish_object();
  }
  if (const auto* array = value.if_array()) {
    // Surplus elements are not read, but finish_array gets the full size and refuses the array,
    // after any bad element within the fields has been reported.
    for (std::size_t index = 0; index < array->size() && index < spec.fields.size(); ++index) {
      if (auto error = collected.store(index, found_of((*array)[index]))) {
        return std::unexpected(std::move(*error));
      }
    }
    return collected.finish_array(array->size());
  }
  return std::unexpected(invalid_type(found_of(value), spec.name));
}

// Drops the array length, so a short array simply comes back with its last slots empty.
std::expected<std::vector<OptionalField>, std::string> read_partial_record_text(std::string_view text,
                                                                                const RecordSpec& spec) {
  return parse_record_text(text, spec).fields;
}

std::expected<std::vector<FieldValue>, std::string> read_record(const boost::json::value& value,
                                                                const RecordSpec& spec) {
  const auto* array = value.if_array();
  // The partial reading does not keep the array's length, so it is taken from the value again for
  // the short-array check.
  return require_all({read_partial_record(value, spec), array ? std::optional<std::size_t>(array->size()) : std::nullopt},
                     spec);
}

// Differs from read_partial_record_text only in require_all, which turns a short array or an
// absent field into an error.
std::expected<std::vector<FieldValue>, std::string> read_record_text(std::string_view text, const RecordSpec& spec) {
  return require_all(parse_record_text(text, spec), spec);
}

}  // namespace kestrune::types
