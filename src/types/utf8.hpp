// UTF-8 encoding and validation shared by the text readers (JSON strings, HTML character references).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::types {

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to 4), or 0 when none does.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

}  // namespace kestrune::types
