/*
 * Makes one CSV cell, scanning first so that most plain texts are copied untouched; a"b,c becomes
 * "a""b,c".
 */
#include "readers/csv_field.hpp"

namespace kestrune::readers {

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace kestrune::readers
