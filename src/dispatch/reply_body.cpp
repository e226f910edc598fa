/*
 * Answers a reply's size and its one-string form for whichever alternative the variant holds: the
 * rvalue flatten moves a held string out and leaves it moved-from, the const one copies it.
 */
#include "dispatch/reply_body.hpp"

namespace kestrune::dispatch {

std::size_t ReplyBody::size() const {
  const auto* text = std::get_if<std::string>(&body_);
  return text != nullptr ? text->size() : std::get<types::SharedText>(body_).size();
}

std::string ReplyBody::flatten() && {
  if (auto* text = std::get_if<std::string>(&body_)) {
    return std::move(*text);
  }
  return std::get<types::SharedText>(body_).flatten();
}

std::string ReplyBody::flatten() const& {
  const auto* text = std::get_if<std::string>(&body_);
  return text != nullptr ? *text : std::get<types::SharedText>(body_).flatten();
}

}  // namespace kestrune::dispatch
