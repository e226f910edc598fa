// Constant texts joined at compile time, so a text built from others (a record's script type that holds another
// record's) is written once: joined_text<head, Inner::script_type, tail> with each part a constant string_view.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrune::types {

template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr auto chars = [] {
    std::array<char, (std::size_t{0} + ... + Parts.size())> out{};
    auto at = out.begin();
    ((at = std::ranges::copy(Parts, at).out), ...);
    return out;
  }();
  static constexpr std::string_view value{chars.data(), chars.size()};
};

template <const std::string_view&... Parts>
inline constexpr std::string_view joined_text = JoinedText<Parts...>::value;

}  // namespace kestrune::types
