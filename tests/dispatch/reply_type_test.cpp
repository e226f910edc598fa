// The script types of replies a row derives from its body's result.
#include "dispatch/reply_type.hpp"

#include <gtest/gtest.h>

#include "dispatch/command.hpp"

namespace kestrune::dispatch {
namespace {

// A record that returns its JSON as a string. Its script type cannot be worked out from its
// fields, so the record states it.
struct Described {
  std::string to_json() const { return "{}"; }
  static constexpr std::string_view script_type = "{ a: number; }";
};
// The other form of record, which appends its JSON to a given string; its script type is found in
// the same way.
struct Appended {
  void append_json(std::string& out) const { out += "{}"; }
  static constexpr std::string_view script_type = "{ b: string; }";
};
struct Undescribed {
  std::string to_json() const { return "{}"; }
};

// Wraps the record in three layers. The awaitable and the expected leave no trace in the script
// type, while the optional adds "| null".
boost::asio::awaitable<std::expected<std::optional<Described>, std::string>> described_body(std::string) {
  co_return std::nullopt;
}

struct TypeCase {
  std::string_view name;
  // A view, not a copy: the last row takes its text from a temporary row, so that text has to
  // outlive the row it was read from.
  std::string_view got;
  std::string_view want;
};

template <class T>
using Expected = std::expected<T, std::string>;

// Types are built from the inside out. For a vector of optional integers, number becomes number |
// null and then (number | null)[]; without the brackets it would mean a number or a list of nulls.
// An optional list needs none, as [] binds tighter than the union.
const TypeCase type_cases[] = {
    {"void", reply_type_of<void>, "null"},
    {"Null", reply_type_of<Null>, "null"},
    {"bool", reply_type_of<bool>, "boolean"},
    {"integer", reply_type_of<std::uint64_t>, "number"},
    {"double", reply_type_of<double>, "number"},
    {"text", reply_type_of<std::string>, "string"},
    {"optional text", reply_type_of<std::optional<std::string>>, "string | null"},
    {"a list brackets a union", reply_type_of<std::vector<std::optional<std::int64_t>>>, "(number | null)[]"},
    {"optional list", reply_type_of<std::optional<std::vector<bool>>>, "boolean[] | null"},
    {"pairs", reply_type_of<std::vector<std::pair<std::string, double>>>, "[string, number][]"},
    {"dynamic value", reply_type_of<boost::json::value>, "unknown"},
    {"dynamic object", reply_type_of<boost::json::object>, "unknown"},
    {"dynamic array", reply_type_of<boost::json::array>, "unknown[]"},
    {"list of dynamic values", reply_type_of<std::vector<boost::json::value>>, "unknown[]"},
    {"record", reply_type_of<Described>, "{ a: number; }"},
    {"appending record", reply_type_of<Appended>, "{ b: string; }"},
    {"record without a script type", reply_type_of<Undescribed>, "unknown"},
    {"list of records", reply_type_of<std::vector<Described>>, "{ a: number; }[]"},
    {"expected nothing", reply_type_of<Expected<void>>, "null"},
    {"expected record", reply_type_of<Expected<Appended>>, "{ b: string; }"},
    {"awaited nothing", reply_type_of<boost::asio::awaitable<void>>, "null"},
    {"awaited expected list", reply_type_of<boost::asio::awaitable<Expected<std::vector<std::string>>>>, "string[]"},
    {"a row's reply", task<&described_body>("described", "symbol").reply_type, "{ a: number; } | null"},
};

TEST(ReplyType, AsTheReplyWriterWritesTheResult) {
  for (const auto& c : type_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace kestrune::dispatch
