/*
 * Maps case through ICU: UTF-8 is decoded to UTF-16, mapped as a whole and encoded back.
 */
#include "types/unicode_case.hpp"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrune::types {
namespace {

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

std::string unicode_upper(std::string_view text) {
  std::string upper;
  // The root locale keeps the result independent of the machine's language; Turkish rules would
  // turn i into İ.
  from_utf8(text).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return upper;
}

std::string unicode_lower(std::string_view text) {
  std::string lower;
  from_utf8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

}  // namespace kestrune::types
