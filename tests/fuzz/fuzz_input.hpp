// What every fuzz target shares: the entry the fuzzing engine or the replay driver calls, a property check, and
// the cutting of one input into the several messages a target hands on in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kestrune::fuzz {

// A target's own property check: a broken one ends the run as a crash the engine keeps.
inline void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// 0xff never occurs in UTF-8 text, so it parts the messages of one input without taking a byte they could hold.
inline constexpr char message_separator = '\xff';
inline constexpr std::size_t max_messages = 16;

inline std::vector<std::string_view> split_messages(std::string_view input) {
  std::vector<std::string_view> messages;
  while (messages.size() + 1 < max_messages) {
    const auto end = input.find(message_separator);
    if (end == std::string_view::npos) {
      break;
    }
    messages.push_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  messages.push_back(input);
  return messages;
}

// The first byte of an input chooses among `choices`; the rest is the input proper.
struct Choice {
  std::size_t index = 0;
  std::uint8_t flags = 0;  // the first byte's bits above the choice, for a target's own options
  std::string_view rest;
};

inline Choice choose(std::string_view input, std::size_t choices) {
  if (input.empty()) {
    return {};
  }
  const auto first = static_cast<std::uint8_t>(input.front());
  return {first % choices, static_cast<std::uint8_t>(first / choices), input.substr(1)};
}

}  // namespace kestrune::fuzz
