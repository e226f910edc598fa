/*
 * Checks a JSON value against a type written as text and returns a message for the first place
 * where they part, or an empty string. A recursive descent reader turns the type text into a tree
 * of ScriptType nodes; mismatch then walks tree and value side by side, extending the path for its
 * message as it goes down. The nodes hold views into the type text, so that text must outlive the
 * tree.
 */
#include "support/script_type_match.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

namespace kestrune::testing {
namespace {

// One node of the type; which fields count depends on kind. A list or map keeps its inner type at
// items[0]. For an object, keys, items and optional run in step, so the same index in each
// describes one key.
struct ScriptType {
  enum class Kind { number, string, boolean, null, unknown, literal, list, tuple, map, object, either };
  Kind kind = Kind::unknown;
  std::string_view text;               // as written, for the messages
  std::string_view literal;            // Kind::literal
  std::vector<ScriptType> items;       // the element, the tuple's members, the map's values or the alternatives
  std::vector<std::string_view> keys;  // Kind::object, one per item
  std::vector<bool> optional;          // Kind::object, one per item
};

// Failure is a flag that stays set, not an exception: the loops look at it to stop, and read()
// turns it into an empty optional. Alternatives bind loosest, then the [] suffix, then single
// types, which is why either() calls postfix() and postfix() calls primary().
class TypeReader {
public:
  explicit TypeReader(std::string_view text) : text_(text) {}

  std::optional<ScriptType> read() {
    auto type = either();
    skip();
    // Text left over fails too: "number x" reads number, then stops at byte 7 of 8.
    if (failed_ || at_ != text_.size()) {
      return std::nullopt;
    }
    return type;
  }
  std::size_t at() const { return at_; }

private:
  void skip() {
    while (at_ < text_.size() && text_[at_] == ' ') {
      ++at_;
    }
  }

  // A miss consumes the spaces but nothing else, so callers can try one word after another.
  bool eat(std::string_view word) {
    skip();
    if (!text_.substr(at_).starts_with(word)) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  void expect(std::string_view word) {
    if (!eat(word)) {
      failed_ = true;
    }
  }

  ScriptType either() {
    skip();
    const std::size_t from = at_;
    auto first = postfix();
    // Without a bar the single type goes up as it is, so an either node has at least two items.
    if (!eat("|")) {
      return first;
    }
    ScriptType type{.kind = ScriptType::Kind::either};
    type.items.push_back(std::move(first));
    do {
      type.items.push_back(postfix());
    } while (!failed_ && eat("|"));
    type.text = text_.substr(from, at_ - from);
    return type;
  }

  ScriptType postfix() {
    skip();
    const std::size_t from = at_;
    auto type = primary();
    // Each round wraps what was read so far: number[][] becomes a list of lists, while in string |
    // number[] only number is the element.
    while (!failed_ && eat("[]")) {
      ScriptType list{.kind = ScriptType::Kind::list, .text = text_.substr(from, at_ - from)};
      list.items.push_back(std::move(type));
      type = std::move(list);
    }
    return type;
  }

  ScriptType primary() {
    skip();
    const std::size_t from = at_;
    ScriptType type = opened();
    // Replaces the text an inner node brought along, so messages quote a parenthesised type with
    // its parentheses.
    type.text = text_.substr(from, at_ - from);
    return type;
  }

  ScriptType opened() {
    using Kind = ScriptType::Kind;
    if (eat("(")) {
      auto inner = either();
      expect(")");
      return inner;
    }
    if (eat("[")) {
      ScriptType type{.kind = Kind::tuple};
      do {
        type.items.push_back(either());
      } while (!failed_ && eat(","));
      expect("]");
      return type;
    }
    // Matched as one piece: a space before the comma would not read, one after it does.
    if (eat("Record<string,")) {
      ScriptType type{.kind = Kind::map};
      type.items.push_back(either());
      expect(">");
      return type;
    }
    if (eat("{")) {
      return object();
    }
    if (eat("\"")) {
      // The next quote ends the literal; a backslash is an ordinary character here.
      const auto end = text_.find('"', at_);
      if (end == std::string_view::npos) {
        failed_ = true;
        return {};
      }
      ScriptType type{.kind = Kind::literal, .literal = text_.substr(at_, end - at_)};
      at_ = end + 1;
      return type;
    }
    static constexpr std::array<std::pair<std::string_view, Kind>, 5> words{{{"number", Kind::number},
                                                                             {"string", Kind::string},
                                                                             {"boolean", Kind::boolean},
                                                                             {"null", Kind::null},
                                                                             {"unknown", Kind::unknown}}};
    // None of these words begins another, so their order is free. In "numbers" the first six
    // letters match and the s left over fails the read later.
    for (const auto& [word, kind] : words) {
      if (eat(word)) {
        return {.kind = kind};
      }
    }
    failed_ = true;
    return {};
  }

  ScriptType object() {
    ScriptType type{.kind = ScriptType::Kind::object};
    // Every entry needs its semicolon, the last one too. An empty pair of braces reads as a type
    // that admits only an empty object.
    while (!failed_ && !eat("}")) {
      skip();
      const std::size_t from = at_;
      // isalnum is undefined for negative values other than EOF, which a plain char may hold,
      // hence the cast.
      while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) != 0 || text_[at_] == '_')) {
        ++at_;
      }
      if (at_ == from) {
        failed_ = true;
        break;
      }
      type.keys.push_back(text_.substr(from, at_ - from));
      type.optional.push_back(eat("?"));
      expect(":");
      type.items.push_back(either());
      expect(";");
    }
    return type;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The path names the place reached so far and is empty at the top: ["a", 2] against string[] gives
// "[1]: 2 is not string".
std::string mismatch(const boost::json::value& value, const ScriptType& type, const std::string& path) {
  using Kind = ScriptType::Kind;
  const auto not_of = [&] {
    return fmt::format("{}: {} is not {}", path.empty() ? "the value" : path, boost::json::serialize(value), type.text);
  };
  switch (type.kind) {
    case Kind::number:
      return value.is_number() ? "" : not_of();
    case Kind::string:
      return value.is_string() ? "" : not_of();
    case Kind::boolean:
      return value.is_bool() ? "" : not_of();
    case Kind::null:
      return value.is_null() ? "" : not_of();
    case Kind::unknown:
      return "";
    case Kind::literal:
      return value.is_string() && value.get_string() == type.literal ? "" : not_of();
    case Kind::either:
      // The alternatives' own messages are dropped: 5 against string | null is reported against
      // the whole type.
      for (const auto& item : type.items) {
        if (mismatch(value, item, path).empty()) {
          return "";
        }
      }
      return not_of();
    case Kind::list:
    case Kind::tuple: {
      // The tuple's size is settled first because type.items is indexed by position below. A list
      // may have any length, none included.
      if (!value.is_array() || (type.kind == Kind::tuple && value.get_array().size() != type.items.size())) {
        return not_of();
      }
      const auto& list = value.get_array();
      for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& item = type.kind == Kind::list ? type.items[0] : type.items[index];
        if (auto found = mismatch(list[index], item, fmt::format("{}[{}]", path, index)); !found.empty()) {
          return found;
        }
      }
      return "";
    }
    case Kind::map:
      if (!value.is_object()) {
        return not_of();
      }
      for (const auto& member : value.get_object()) {
        const auto at = fmt::format("{}.{}", path, std::string_view(member.key()));
        if (auto found = mismatch(member.value(), type.items[0], at); !found.empty()) {
          return found;
        }
      }
      return "";
    case Kind::object: {
      if (!value.is_object()) {
        return not_of();
      }
      const auto& object = value.get_object();
      for (std::size_t index = 0; index < type.keys.size(); ++index) {
        const auto* member = object.if_contains(type.keys[index]);
        const auto at = fmt::format("{}.{}", path, type.keys[index]);
        // Only an optional key may be absent. When present it must still match, so null for key?:
        // string is a mismatch.
        if (member == nullptr) {
          if (!type.optional[index]) {
            return fmt::format("{}: missing", at);
          }
        } else if (auto found = mismatch(*member, type.items[index], at); !found.empty()) {
          return found;
        }
      }
      // The declared keys are settled by now; this pass catches members the type does not name.
      for (const auto& member : object) {
        if (std::ranges::find(type.keys, std::string_view(member.key())) == type.keys.end()) {
          return fmt::format("{}.{}: not in the type", path, std::string_view(member.key()));
        }
      }
      return "";
    }
  }
  // Each kind returns inside the switch, so this serves only a value outside the enumerators.
  return not_of();
}

}  // namespace

std::string script_type_mismatch(const boost::json::value& value, std::string_view script_type) {
  TypeReader reader(script_type);
  const auto type = reader.read();
  if (!type) {
    return fmt::format("the script type does not read at byte {}: {}", reader.at(), script_type);
  }
  return mismatch(value, *type, "");
}

std::string script_type_mismatch(std::string_view json_text, std::string_view script_type) {
  boost::system::error_code failed;
  // With an error code, bad JSON becomes a message instead of a thrown parse error.
  const auto value = boost::json::parse(json_text, failed);
  if (failed) {
    return fmt::format("not JSON: {}", json_text);
  }
  return script_type_mismatch(value, script_type);
}

}  // namespace kestrune::testing
