/*
 * Parses JSON text in two passes over the same input. The first runs a handler that builds no
 * values and only tracks nesting depth, the keys seen in each watched object and the element count
 * of a record written as an array; it turns a repeat, an over-long array, a syntax error or
 * leftover text into a message with a position. Only text that gets through is parsed again into
 * the value the caller receives.
 */
#include "types/record_text.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

namespace kestrune::types {
namespace {

// Walks the text once and stops at the first repeated field key, a record array too long, or a syntax error.
// Record depth 0 watches every key of every object.
class RepeatedKeyHandler {
public:
  // The parser takes its size limits from the handler; these are the limits of the containers the
  // second pass fills.
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  RepeatedKeyHandler(std::span<const std::string_view> keys, std::size_t record_depth, bool long_array_trails)
      : keys_(keys), record_depth_(record_depth), long_array_trails_(long_array_trails) {}

  // Set together with the error code when a callback stops the parse; the caller reads this text
  // first because the code itself is generic.
  std::optional<std::string> failure;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    if (watched(++depth_)) {
      seen_.emplace_back();
    }
    // Clears the flag a previous array record in a list may have left, or this object's field
    // values would be counted as elements.
    if (depth_ == record_depth_) {
      record_is_array_ = false;
    }
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code& ec) {
    // The depth is tested before it drops, so the set popped is the one this object pushed;
    // element_done then sees the parent's depth.
    if (watched(depth_--)) {
      seen_.pop_back();
    }
    return element_done(ec);
  }
  bool on_array_begin(boost::json::error_code&) {
    if (++depth_ == record_depth_) {
      record_is_array_ = true;
      elements_ = 0;
    }
    return true;
  }
  bool on_array_end(std::size_t, boost::json::error_code& ec) {
    --depth_;
    return element_done(ec);
  }
  bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    if (watched(depth_)) {
      key_.append(part.data(), part.size());
    }
    return true;
  }
  bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code& ec) {
    if (!watched(depth_)) {
      return true;
    }
    key_.append(part.data(), part.size());
    std::string key = std::move(key_);
    // A moved-from string has unspecified contents, and the next key is appended to it.
    key_.clear();
    // Unknown keys may repeat in a record; at depth 0 there is no key list, so every key is
    // checked.
    if (record_depth_ != 0 && key_index(keys_, key) == keys_.size()) {
      return true;
    }
    const auto [where, fresh] = seen_.back().insert(std::move(key));
    if (!fresh) {
      failure = fmt::format("duplicate field `{}`", *where);
      ec = boost::json::error::exception;
      return false;
    }
    return true;
  }
  bool on_string_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
  bool on_string(boost::json::string_view, std::size_t, boost::json::error_code& ec) { return element_done(ec); }
  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code& ec) { return element_done(ec); }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code& ec) { return element_done(ec); }
  bool on_double(double, boost::json::string_view, boost::json::error_code& ec) { return element_done(ec); }
  bool on_bool(bool, boost::json::error_code& ec) { return element_done(ec); }
  bool on_null(boost::json::error_code& ec) { return element_done(ec); }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
  bool watched(std::size_t depth) const { return record_depth_ == 0 || depth == record_depth_; }

  // A value ended; inside a record's array form it is one more element.
  bool element_done(boost::json::error_code& ec) {
    // The order matters: elements_ grows only for values directly inside the record's array. With
    // three keys, [1,[2,3],4] counts three elements and passes, while one more value makes 4 > 3
    // and stops the parse.
    if (!long_array_trails_ || !record_is_array_ || depth_ != record_depth_ || ++elements_ <= keys_.size()) {
      return true;
    }
    failure = "trailing characters";
    ec = boost::json::error::exception;
    return false;
  }

  // Views the caller's array, which must outlive the parse.
  std::span<const std::string_view> keys_;
  std::size_t record_depth_;
  bool long_array_trails_;
  bool record_is_array_ = false;
  std::size_t elements_ = 0;
  std::size_t depth_ = 0;
  std::vector<std::set<std::string, std::less<>>> seen_;  // one per open watched object
  std::string key_;
};

// Stored records may nest this deep, counted over the whole text.
boost::json::parse_options stored_text_options() {
  boost::json::parse_options options;
  // Both passes must use the same limit, or the second could throw on text the first accepted.
  options.max_depth = 128;
  return options;
}

}  // namespace

std::string text_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t index = 0; index < offset && index < text.size(); ++index) {
    if (text[index] == '\n') {
      ++line;
      column = 1;
    } else {
      // Columns count bytes, so a two-byte UTF-8 character moves the column by two.
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

std::size_t key_index(std::span<const std::string_view> keys, std::string_view key) {
  return static_cast<std::size_t>(std::ranges::find(keys, key) - keys.begin());
}

std::expected<boost::json::value, std::string> parse_record_text(std::string_view text,
                                                                 std::span<const std::string_view> keys,
                                                                 std::size_t record_depth, bool long_array_trails) {
  boost::json::basic_parser<RepeatedKeyHandler> parser(stored_text_options(), keys, record_depth,
                                                       long_array_trails);
  boost::json::error_code ec;
  const auto consumed = parser.write_some(/*more=*/false, text.data(), text.size(), ec);
  if (auto& failure = parser.handler().failure) {
    return std::unexpected(*failure + text_position(text, consumed));
  }
  if (ec) {
    return std::unexpected(ec.message() + text_position(text, consumed));
  }
  // write_some stops after one complete document and reports no error for what follows, so `1 2`
  // is caught here.
  if (consumed < text.size()) {
    return std::unexpected("trailing characters" + text_position(text, consumed));
  }
  return boost::json::parse(text, {}, stored_text_options());
}

std::expected<boost::json::value, std::string> parse_record_text(std::string_view text) {
  return parse_record_text(text, {}, /*record_depth=*/0);
}

}  // namespace kestrune::types
