// A resolved call's JSON text: one string, as almost every command writes it, or slices of texts kept elsewhere,
// which a large reply points into instead of copying them (the footprint's kept bars). Writers that can send
// slices apart send them as they are; the others flatten them once.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "types/shared_text.hpp"

namespace kestrune::dispatch {

class ReplyBody {
public:
  // Implicit, as a body's reply becomes one without a word.
  ReplyBody() = default;
  ReplyBody(std::string text) : body_(std::move(text)) {}
  ReplyBody(types::SharedText slices) : body_(std::move(slices)) {}

  // Null when the reply is one string. A sliced reply's objects list their keys in ascending byte order, so the
  // remote road sends it as it is.
  const types::SharedText* slices() const { return std::get_if<types::SharedText>(&body_); }
  types::SharedText* slices() { return std::get_if<types::SharedText>(&body_); }
  std::size_t size() const;

  std::string flatten() &&;
  std::string flatten() const&;

private:
  std::variant<std::string, types::SharedText> body_;
};

}  // namespace kestrune::dispatch
