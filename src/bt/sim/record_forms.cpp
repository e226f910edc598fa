/*
 * Turns names into table positions and reads nullable numbers, for parsed values and for the
 * cursor alike. Both read_enum forms end in enum_index, so they share one wording for an unknown
 * name.
 */
#include "bt/sim/record_forms.hpp"

#include <utility>

#include "types/json_read.hpp"
#include "types/record_text.hpp"

namespace kestrune::bt::sim {

std::expected<std::size_t, std::string> enum_index(std::string_view name, std::span<const std::string_view> names) {
  const auto index = types::key_index(names, name);
  // An index at or past the end of the table means the name was not found.
  if (index < names.size()) {
    return index;
  }
  std::string message = "unknown variant `" + std::string(name) + "`, expected ";
  // Two names read "`long` or `short`"; a longer table is listed after "one of", separated by
  // commas.
  if (names.size() == 2) {
    return std::unexpected(message + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`");
  }
  message += "one of ";
  for (std::size_t at = 0; at < names.size(); ++at) {
    message += (at == 0 ? "`" : ", `") + std::string(names[at]) + "`";
  }
  return std::unexpected(std::move(message));
}

std::expected<std::size_t, std::string> read_enum(const boost::json::value& value,
                                                  std::span<const std::string_view> names) {
  auto name = types::read_string(value);
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  return enum_index(*name, names);
}

Failure read_enum(readers::JsonCursor& in, std::span<const std::string_view> names, std::size_t& out) {
  auto name = in.text();
  if (!name) {
    return std::move(name.error());
  }
  auto index = enum_index(*name, names);
  if (!index) {
    // The lookup knows nothing of the text being read, so its message is passed through the
    // cursor's fail.
    return in.fail(index.error());
  }
  out = *index;
  return std::nullopt;
}

Failure read_nullable(readers::JsonCursor& in, std::optional<double>& out) {
  if (in.take_null()) {
    out.reset();
    return std::nullopt;
  }
  // emplace engages the optional with 0 first, giving assign_read a number to write to.
  return types::assign_read(out.emplace(), in.f64());
}

Failure read_nullable(readers::JsonCursor& in, std::optional<std::int64_t>& out) {
  if (in.take_null()) {
    out.reset();
    return std::nullopt;
  }
  return types::assign_read(out.emplace(), in.i64());
}

}  // namespace kestrune::bt::sim
