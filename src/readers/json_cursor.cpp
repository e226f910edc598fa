/*
 * Walks JSON text once from front to back and hands its values to the typed readers of the header.
 * The state is one index, at_, that only moves forward, and depth_, which open raises and next_key
 * and next_element lower at the closing bracket. The typed scalars share one path: scalar
 * recognises the literal as a Found, a json_read function converts it, and placed adds the
 * position to a refusal. A failure leaves at_ and depth_ where it found them, so a cursor that has
 * failed is not read further. value_text goes the other way and writes a parsed value as the text
 * that value mode reads.
 */
#include "readers/json_cursor.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "types/hex_digit.hpp"
#include "types/json_write.hpp"
#include "types/utf8.hpp"

namespace kestrune::readers {

using types::append_f64;
using types::append_i64;
using types::append_json_string;
using types::append_utf8;
using types::hex_digit_value;
using types::invalid_type;
using types::text_position;
using types::utf8_sequence_length;
namespace {

// The limit is compared before depth_ grows, so the 127th nested container still opens and the
// 128th fails.
constexpr std::size_t max_open = 127;

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool json_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The position is the last character read, as the readers of other stored texts name it.
std::string JsonCursor::fail(std::string_view message) const {
  if (mode_ == Mode::value) {
    return std::string(message);
  }
  // at_ points at the next unread character, hence the step back by one; at the very start there
  // is nothing before it and 0 is used, which also keeps the unsigned index from wrapping.
  return std::string(message) + text_position(text_, at_ == 0 ? 0 : at_ - 1);
}

// Only for failures of the json_read functions, which know the value but not its place. Messages
// from the cursor's own methods have already been through fail and would get a second position
// here.
template <class T>
std::expected<T, std::string> JsonCursor::placed(std::expected<T, std::string> read) const {
  if (!read) {
    return std::unexpected(fail(read.error()));
  }
  return read;
}

void JsonCursor::skip_space() {
  while (at_ < text_.size() && json_space(text_[at_])) {
    ++at_;
  }
}

// Skips white space but leaves the character itself unread, so a caller can choose a branch by it
// and still let scalar, members or elements start at the same place.
std::expected<char, std::string> JsonCursor::peek() {
  skip_space();
  if (at_ == text_.size()) {
    return std::unexpected(fail("EOF while parsing a value"));
  }
  return text_[at_];
}

// When no null comes, only white space has been passed, so the value can still be read. The
// character after the four letters is not looked at: in "nullx" the x is left for the next
// separator check or for finish to refuse.
bool JsonCursor::take_null() {
  skip_space();
  if (text_.substr(at_, 4) == "null") {
    at_ += 4;
    return true;
  }
  return false;
}

std::optional<std::string> JsonCursor::literal(std::string_view word) {
  if (text_.substr(at_, word.size()) != word) {
    return fail(at_ + 1 >= text_.size() ? "EOF while parsing a value" : "expected value");
  }
  at_ += word.size();
  return std::nullopt;
}

// Decodes the string whose opening quote is at at_ and leaves at_ after the closing quote. Each
// round copies a run of plain characters, then handles the one thing that stopped it: the end, the
// quote, a control character, a multi-byte sequence or an escape. After a failure, out holds the
// part decoded so far.
std::optional<std::string> JsonCursor::string_into(std::string& out) {
  out.clear();
  ++at_;  // the opening quote
  while (true) {
    // Plain ASCII is appended as one block instead of byte by byte. The casts matter because char
    // may be signed, and bytes from 0x80 up would then compare as less than 0x20.
    const auto run_start = at_;
    while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' &&
           static_cast<unsigned char>(text_[at_]) >= 0x20 && static_cast<unsigned char>(text_[at_]) < 0x80) {
      ++at_;
    }
    out.append(text_.substr(run_start, at_ - run_start));
    if (at_ == text_.size()) {
      return fail("EOF while parsing a string");
    }
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      return std::nullopt;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // What remains here is a byte of 0x80 or more. A length of 0 means that no valid sequence
    // starts at it, so malformed UTF-8 never reaches the output.
    if (c != '\\') {
      const auto length = utf8_sequence_length(text_, at_);
      if (length == 0) {
        return fail("invalid unicode code point");
      }
      out.append(text_.substr(at_, length));
      at_ += length;
      continue;
    }
    // Steps over the backslash first, so a text ending right after it fails here instead of being
    // read past its end.
    if (++at_ == text_.size()) {
      return fail("EOF while parsing a string");
    }
    const char escape = text_[at_++];
    switch (escape) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // Reads four hex digits at at_ and moves past them only when all four are good. It is
        // shared by the first escape and by the second half of a surrogate pair.
        const auto hex4 = [&]() -> std::optional<std::uint32_t> {
          if (at_ + 4 > text_.size()) {
            return std::nullopt;
          }
          std::uint32_t value = 0;
          for (int index = 0; index < 4; ++index) {
            const int digit = hex_digit_value(text_[at_ + index]);
            if (digit < 0) {
              return std::nullopt;
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
          }
          at_ += 4;
          return value;
        };
        auto code = hex4();
        if (!code) {
          return fail("invalid escape");
        }
        // A low surrogate means something only after a high one, so meeting it first is an error.
        // This test has to come before the pair is read below.
        if (*code >= 0xDC00 && *code <= 0xDFFF) {
          return fail("lone leading surrogate in hex escape");
        }
        if (*code >= 0xD800 && *code <= 0xDBFF) {
          if (text_.substr(at_, 2) != "\\u") {
            return fail("unexpected end of hex escape");
          }
          at_ += 2;
          auto low = hex4();
          if (!low) {
            return fail("invalid escape");
          }
          if (*low < 0xDC00 || *low > 0xDFFF) {
            return fail("lone leading surrogate in hex escape");
          }
          *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, *code);
        break;
      }
      default: return fail("invalid escape");
    }
  }
}

// Checks the JSON grammar by hand before converting, since from_chars and strtod accept forms that
// JSON does not, such as "inf" or "1.". The character after the number is left for the caller to
// judge.
std::expected<Found, std::string> JsonCursor::number() {
  const auto start = at_;
  if (at_ < text_.size() && text_[at_] == '-') {
    ++at_;
  }
  if (at_ == text_.size() || !json_digit(text_[at_])) {
    return std::unexpected(fail("invalid number"));
  }
  // A leading zero ends the integer part at once: of "012" only the 0 is taken, and the 1 then
  // fails as a missing separator or as trailing characters.
  if (text_[at_] == '0') {
    ++at_;
  } else {
    while (at_ < text_.size() && json_digit(text_[at_])) {
      ++at_;
    }
  }
  // The spelling decides the kind, not the value: 1.0 and 1e3 are floating although they are whole
  // numbers.
  bool integer = true;
  if (at_ < text_.size() && text_[at_] == '.') {
    integer = false;
    ++at_;
    if (at_ == text_.size() || !json_digit(text_[at_])) {
      return std::unexpected(fail("invalid number"));
    }
    while (at_ < text_.size() && json_digit(text_[at_])) {
      ++at_;
    }
  }
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    integer = false;
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      ++at_;
    }
    if (at_ == text_.size() || !json_digit(text_[at_])) {
      return std::unexpected(fail("invalid number"));
    }
    while (at_ < text_.size() && json_digit(text_[at_])) {
      ++at_;
    }
  }
  const auto literal_text = text_.substr(start, at_ - start);
  const char* first = literal_text.data();
  const char* last = first + literal_text.size();
  Found found;
  // Integers try the narrowest home first: 9223372036854775807 is the last to fit the signed form,
  // 18446744073709551615 the last to fit the unsigned one, and anything longer, or below the
  // signed minimum, becomes a big integer with its digits and an approximate double.
  if (integer) {
    std::int64_t signed_value = 0;
    if (std::from_chars(first, last, signed_value).ec == std::errc{}) {
      found.kind = Found::Kind::integer;
      found.int_value = signed_value;
      return found;
    }
    std::uint64_t unsigned_value = 0;
    if (literal_text.front() != '-' && std::from_chars(first, last, unsigned_value).ec == std::errc{}) {
      found.kind = Found::Kind::unsigned_integer;
      found.uint_value = unsigned_value;
      return found;
    }
    // strtod needs a terminated string, and literal_text is only a view into the middle of the
    // text, so the literal is copied first.
    number_.assign(literal_text);
    found.kind = Found::Kind::big_integer;
    found.float_value = std::strtod(number_.c_str(), nullptr);
    // Hundreds of digits reach infinity as an exponent does.
    if (std::isinf(found.float_value) && mode_ == Mode::text) {
      return std::unexpected(fail("number out of range"));
    }
    found.text = number_;
    return found;
  }
  double value = 0;
  if (std::from_chars(first, last, value).ec != std::errc{}) {
    // from_chars refuses what rounds to zero or infinity; the first reads as zero, the second is refused.
    number_.assign(literal_text);
    value = std::strtod(number_.c_str(), nullptr);
    // In value mode the infinity is kept, because append_value writes an infinite double as 1e999
    // on purpose. In stored text the same literal is an error.
    if (std::abs(value) == std::numeric_limits<double>::infinity() && mode_ == Mode::text) {
      return std::unexpected(fail("number out of range"));
    }
  }
  found.kind = Found::Kind::floating;
  found.float_value = value;
  return found;
}

// The first character alone settles which kind of value follows. at_ ends just past the value, so
// a type error raised afterwards is placed at the value's last character.
std::expected<Found, std::string> JsonCursor::scalar() {
  auto first = peek();
  if (!first) {
    return std::unexpected(std::move(first.error()));
  }
  Found found;
  switch (*first) {
    // Only failures follow a container met here, so it is taken to place them at its bracket.
    case '{': ++at_; found.kind = Found::Kind::map; return found;
    case '[': ++at_; found.kind = Found::Kind::sequence; return found;
    case '"':
      // scratch_ is reused by the next string scalar, so a Found of kind string has to be
      // converted before scalar runs again. Keys are decoded into strings of their own and do not
      // disturb it.
      if (auto error = string_into(scratch_)) {
        return std::unexpected(std::move(*error));
      }
      found.kind = Found::Kind::string;
      found.text = scratch_;
      return found;
    case 't':
    case 'f': {
      const bool flag = *first == 't';
      if (auto error = literal(flag ? "true" : "false")) {
        return std::unexpected(std::move(*error));
      }
      found.kind = Found::Kind::boolean;
      found.bool_value = flag;
      return found;
    }
    case 'n':
      if (auto error = literal("null")) {
        return std::unexpected(std::move(*error));
      }
      found.kind = Found::Kind::null;
      return found;
    default:
      if (*first == '-' || json_digit(*first)) {
        return number();
      }
      return std::unexpected(fail("expected value"));
  }
}

// A failure of scalar is returned as it is, since it already carries its position; only the
// reader's result goes through placed. The return type is taken from the reader, so each typed
// method below only names its conversion.
template <class Reader>
auto JsonCursor::scalar_as(Reader reader) -> decltype(reader(Found{})) {
  auto found = scalar();
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  return placed(reader(*found));
}

std::expected<std::string, std::string> JsonCursor::text() {
  return scalar_as([](const Found& found) { return read_string(found); });
}
std::expected<double, std::string> JsonCursor::f64() {
  return scalar_as([](const Found& found) { return read_f64(found); });
}
std::expected<std::int64_t, std::string> JsonCursor::i64() {
  return scalar_as([](const Found& found) { return read_i64(found); });
}
std::expected<std::uint64_t, std::string> JsonCursor::u64() {
  return scalar_as([](const Found& found) { return read_u64(found); });
}
std::expected<bool, std::string> JsonCursor::boolean() {
  return scalar_as([](const Found& found) { return read_bool(found); });
}

std::expected<std::int32_t, std::string> JsonCursor::i32() {
  return scalar_as([](const Found& found) { return read_i32(found); });
}
std::expected<std::uint32_t, std::string> JsonCursor::u32() {
  return scalar_as([](const Found& found) { return read_u32(found); });
}

// The value is read before the type is refused, so a syntax error inside it is reported ahead of
// the type error.
std::optional<std::string> JsonCursor::wrong_type(std::string_view expected) {
  auto found = scalar();
  if (!found) {
    return std::move(found.error());
  }
  return fail(invalid_type(*found, expected));
}

// Runs after the closing brace has been taken, so the position is that of the brace. An empty
// required asks for nothing; otherwise it must be no longer than keys, since seen has one entry
// per key.
std::optional<std::string> JsonCursor::missing_field(std::span<const std::string_view> keys,
                                                     std::span<const bool> required,
                                                     const std::vector<bool>& seen) const {
  for (std::size_t index = 0; index < required.size(); ++index) {
    if (required[index] && !seen[index]) {
      return fail(fmt::format("missing field `{}`", keys[index]));
    }
  }
  return std::nullopt;
}

// The first test can only hit in value mode, because in text mode record stops at the first
// surplus element. The length named below is the index of the first required field not reached:
// with required true, false, true and one element, index 1 has a default and the message says 2.
std::optional<std::string> JsonCursor::array_length(std::string_view expected, std::span<const std::string_view> keys,
                                                    std::span<const bool> required, std::size_t count) const {
  if (count > keys.size()) {
    return fail(fmt::format("invalid length {}, expected fewer elements in array", count));
  }
  for (std::size_t index = count; index < required.size(); ++index) {
    if (required[index]) {
      return fail(fmt::format("invalid length {}, expected {} with {} elements", index, expected, keys.size()));
    }
  }
  return std::nullopt;
}

// Takes the bracket before the check, so that the recursion error is placed at the bracket itself.
std::optional<std::string> JsonCursor::open() {
  ++at_;
  if (depth_ == max_open) {
    return fail("recursion limit exceeded");
  }
  ++depth_;
  return std::nullopt;
}

// Three outcomes: an error, an empty optional when the object has closed, or a key with at_ just
// past its colon. first must be true exactly for the call after the opening brace, as no comma is
// due there.
std::expected<std::optional<std::string>, std::string> JsonCursor::next_key(bool first) {
  skip_space();
  if (at_ == text_.size()) {
    return std::unexpected(fail("EOF while parsing an object"));
  }
  if (text_[at_] == '}') {
    ++at_;
    --depth_;
    return std::optional<std::string>{};
  }
  if (!first) {
    if (text_[at_] != ',') {
      return std::unexpected(fail("expected `,` or `}`"));
    }
    ++at_;
    skip_space();
    // The brace test above has already passed, so a closing brace found here can only follow a
    // comma.
    if (at_ < text_.size() && text_[at_] == '}') {
      return std::unexpected(fail("trailing comma"));
    }
  }
  if (at_ == text_.size()) {
    return std::unexpected(fail("EOF while parsing an object"));
  }
  if (text_[at_] != '"') {
    return std::unexpected(fail("key must be a string"));
  }
  std::string key;
  if (auto error = string_into(key)) {
    return std::unexpected(std::move(*error));
  }
  skip_space();
  if (at_ == text_.size()) {
    return std::unexpected(fail("EOF while parsing an object"));
  }
  if (text_[at_] != ':') {
    return std::unexpected(fail("expected `:`"));
  }
  ++at_;
  return std::optional<std::string>(std::move(key));
}

// Works like next_key without the key. A text that ends right after a comma still gives true, and
// the element's own read then reports the end of the text.
std::expected<bool, std::string> JsonCursor::next_element(bool first) {
  skip_space();
  if (at_ == text_.size()) {
    return std::unexpected(fail("EOF while parsing a list"));
  }
  if (text_[at_] == ']') {
    ++at_;
    --depth_;
    return false;
  }
  if (!first) {
    if (text_[at_] != ',') {
      return std::unexpected(fail("expected `,` or `]`"));
    }
    ++at_;
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
      return std::unexpected(fail("trailing comma"));
    }
  }
  return true;
}

// Containers of a skipped value are tracked in a byte stack, not by recursion, so any depth is safe.
std::optional<std::string> JsonCursor::skip_value() {
  // open and has_items grow and shrink together, one entry per unclosed container. For {"a":[1,2]}
  // the stack goes object, then object and array, back to object at the bracket, and empty at the
  // brace, which ends the walk.
  std::vector<Open> open;
  std::vector<bool> has_items;
  std::string discard;
  while (true) {
    // A value starts here.
    auto first = peek();
    if (!first) {
      return std::move(first.error());
    }
    if (*first == '{' || *first == '[') {
      open.push_back(*first == '{' ? Open::object : Open::array);
      has_items.push_back(false);
      ++at_;
    } else {
      // Skipped scalars get the full syntax check, so a bad escape or, in stored text, an
      // overflowing number still fails under an unknown key.
      auto found = scalar();
      if (!found) {
        return std::move(found.error());
      }
    }
    // Close what ends here and find where the next value starts.
    while (true) {
      if (open.empty()) {
        return std::nullopt;
      }
      skip_space();
      if (at_ == text_.size()) {
        return fail(open.back() == Open::object ? "EOF while parsing an object" : "EOF while parsing a list");
      }
      const char closing = open.back() == Open::object ? '}' : ']';
      // Read before the flag is set below: it tells whether a value came before, and so whether a
      // comma is due.
      const bool after_value = has_items.back();
      if (text_[at_] == closing) {
        ++at_;
        open.pop_back();
        has_items.pop_back();
        continue;
      }
      if (after_value) {
        if (text_[at_] != ',') {
          return fail(closing == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
        }
        ++at_;
        skip_space();
        if (at_ < text_.size() && text_[at_] == closing) {
          return fail("trailing comma");
        }
      }
      // Set before the item is read, so when the loop comes back after it a comma or the closing
      // bracket is required.
      has_items.back() = true;
      if (open.back() == Open::object) {
        skip_space();
        if (at_ == text_.size()) {
          return fail("EOF while parsing an object");
        }
        if (text_[at_] != '"') {
          return fail("key must be a string");
        }
        if (auto error = string_into(discard)) {
          return error;
        }
        skip_space();
        if (at_ == text_.size() || text_[at_] != ':') {
          return fail(at_ == text_.size() ? "EOF while parsing an object" : "expected `:`");
        }
        ++at_;
      }
      break;
    }
  }
}

std::optional<std::string> JsonCursor::finish() {
  skip_space();
  if (at_ != text_.size()) {
    // Builds the position itself instead of calling fail, which would name the character before
    // the offending one.
    return "trailing characters" + text_position(text_, at_);  // the first character past the value
  }
  return std::nullopt;
}

namespace {

// Beyond the float range: value mode reads it back as the infinity.
constexpr std::string_view beyond_range = "1e999";

// Recurses once per nesting level, so the stack it uses follows the depth of the value.
void append_value(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: out += "null"; return;
    case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; return;
    case boost::json::kind::int64: append_i64(out, value.get_int64()); return;
    case boost::json::kind::uint64: out += std::to_string(value.get_uint64()); return;
    case boost::json::kind::double_: {
      const double number = value.get_double();
      // JSON has no literal for infinity. Minus infinity becomes -1e999, which number turns back
      // into minus infinity in value mode.
      if (std::isinf(number)) {
        out += number < 0 ? "-" : "";
        out += beyond_range;
      } else {
        append_f64(out, number);  // NaN, which no parsed text holds, as null
      }
      return;
    }
    case boost::json::kind::string: append_json_string(out, value.get_string()); return;
    case boost::json::kind::array: {
      out += '[';
      const char* separator = "";
      for (const auto& element : value.get_array()) {
        out += separator;
        separator = ",";
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      out += '{';
      const char* separator = "";
      for (const auto& member : value.get_object()) {
        out += separator;
        separator = ",";
        append_json_string(out, member.key());
        out += ':';
        append_value(out, member.value());
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

// The cursor holds only a view, so this string has to outlive the reading; in read_value it is a
// temporary that lives until read_document returns.
std::string value_text(const boost::json::value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace kestrune::readers
