#include "types/record_text.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

namespace kestrune::types {
namespace {

// Walks the text once and stops at the first repeated field key, a record array too long, or a syntax error.
class RepeatedKeyHandler {
public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  RepeatedKeyHandler(std::span<const std::string_view> keys, std::size_t record_depth, bool long_array_trails)
      : keys_(keys), record_depth_(record_depth), long_array_trails_(long_array_trails), seen_(keys.size()) {}

  std::optional<std::string> failure;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    if (++depth_ == record_depth_) {
      seen_.assign(seen_.size(), false);
      record_is_array_ = false;
    }
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code& ec) {
    --depth_;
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
    if (depth_ == record_depth_) {
      key_.append(part.data(), part.size());
    }
    return true;
  }
  bool on_key(boost::json::string_view part, std::size_t, boost::json::error_code& ec) {
    if (depth_ != record_depth_) {
      return true;
    }
    key_.append(part.data(), part.size());
    const auto index = key_index(keys_, key_);
    key_.clear();
    if (index == keys_.size()) {
      return true;
    }
    if (seen_[index]) {
      failure = fmt::format("duplicate field `{}`", keys_[index]);
      ec = boost::json::error::exception;
      return false;
    }
    seen_[index] = true;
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
  // A value ended; inside a record's array form it is one more element.
  bool element_done(boost::json::error_code& ec) {
    if (!long_array_trails_ || !record_is_array_ || depth_ != record_depth_ || ++elements_ <= keys_.size()) {
      return true;
    }
    failure = "trailing characters";
    ec = boost::json::error::exception;
    return false;
  }

  std::span<const std::string_view> keys_;
  std::size_t record_depth_;
  bool long_array_trails_;
  bool record_is_array_ = false;
  std::size_t elements_ = 0;
  std::size_t depth_ = 0;
  std::vector<bool> seen_;
  std::string key_;
};

std::string at_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t index = 0; index < offset && index < text.size(); ++index) {
    if (text[index] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

// Stored records may nest this deep, counted over the whole text.
boost::json::parse_options stored_text_options() {
  boost::json::parse_options options;
  options.max_depth = 128;
  return options;
}

}  // namespace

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
    return std::unexpected(*failure + at_position(text, consumed));
  }
  if (ec) {
    return std::unexpected(ec.message() + at_position(text, consumed));
  }
  if (consumed < text.size()) {
    return std::unexpected("trailing characters" + at_position(text, consumed));
  }
  return boost::json::parse(text, {}, stored_text_options());
}

}  // namespace kestrune::types
