/*
 * Compares a text with the "symbol" member of a JSON value, stepping from object to member to
 * string through pointers that turn null at the first mismatch.
 */
#include "types/symbol_match.hpp"

#include <algorithm>

namespace kestrune::types {
namespace {

char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool symbol_eq_ignore_case(std::string_view text, const boost::json::value& value) {
  const auto* object = value.if_object();
  const auto* member = object == nullptr ? nullptr : object->if_contains("symbol");
  const auto* symbol = member == nullptr ? nullptr : member->if_string();
  // One null check covers all three cases: no object, no such member, or a member that is not a
  // string.
  if (symbol == nullptr || symbol->size() != text.size()) {
    return false;
  }
  return std::ranges::equal(std::string_view(*symbol), text,
                            [](char a, char b) { return fold_ascii(a) == fold_ascii(b); });
}

}  // namespace kestrune::types
