/*
 * Both trims walk UTF-8 text one code point at a time with ICU's macros and return views into the
 * caller's buffer, so a result lives only as long as that buffer. The full trim runs the leading
 * skip first, then steps back from the end.
 */
#include "types/white_space.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kestrune::types {
namespace {

bool is_white_space(UChar32 code_point) {
  // For ill-formed bytes the macros yield a negative code point; it counts as no white space and
  // so ends either walk.
  return code_point >= 0 && u_isUWhiteSpace(code_point);
}

}  // namespace

std::string_view skip_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    std::int32_t next = offset;
    UChar32 code_point = 0;
    U8_NEXT(bytes, next, length, code_point);
    if (!is_white_space(code_point)) {
      break;
    }
    offset = next;
  }
  return text.substr(static_cast<std::size_t>(offset));
}

std::string_view trim_white_space(std::string_view text) {
  text = skip_white_space(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t previous = end;
    UChar32 code_point = 0;
    U8_PREV(bytes, 0, previous, code_point);
    if (!is_white_space(code_point)) {
      break;
    }
    end = previous;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace kestrune::types
