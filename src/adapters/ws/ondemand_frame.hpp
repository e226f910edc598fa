// Stream frames read in one pass with simdjson's on-demand parser, the hot path of every venue's stream.
// Included by .cpp files only: it brings in simdjson.
#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

namespace kestrune::adapters {

// Calls on_member(key, value) for each member of `object` in order. False when the object is malformed or a
// call answered false; a call that leaves its value unread has it skipped.
template <typename OnMember>
bool for_each_member(simdjson::ondemand::object object, OnMember&& on_member) {
  for (auto member : object) {
    if (member.error() != simdjson::SUCCESS) {
      return false;
    }
    // The member's own value is handed on, not a copy: copying it per member costs more than reading it.
    auto& field = member.value_unsafe();
    if (!on_member(field.key(), field.value())) {
      return false;
    }
  }
  return true;
}

// The same over the elements of an array.
template <typename OnElement>
bool for_each_element(simdjson::ondemand::array array, OnElement&& on_element) {
  for (auto element : array) {
    if (element.error() != simdjson::SUCCESS || !on_element(element.value_unsafe())) {
      return false;
    }
  }
  return true;
}

// Calls on_object for each element of `value` that is an object, in order; a value that is no array has
// none, and elements of other kinds are skipped. False as for_each_member.
template <typename OnObject>
bool for_each_object_in(simdjson::ondemand::value& value, OnObject&& on_object) {
  simdjson::ondemand::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) {
    return true;
  }
  return for_each_element(array, [&](simdjson::ondemand::value& element) {
    simdjson::ondemand::object object;
    return element.get_object().get(object) != simdjson::SUCCESS || on_object(object);
  });
}

// One parser and one padded buffer, kept from frame to frame: one per session.
class OndemandFrame {
public:
  // Calls on_member for each member of the frame's root object. True only when the frame is one whole JSON
  // object and every call answered true: a frame cut off after its last member gives false, as it would to
  // any parser.
  template <typename OnMember>
  bool read_object(std::string_view frame, OnMember&& on_member) {
    return read_object(frame, 0, on_member);
  }

  // The same over a string with spare room after its text (a received WebSocket payload): with enough of
  // it, the text is read where it lies instead of being copied first.
  template <typename OnMember>
  bool read_object(const std::string& frame, OnMember&& on_member) {
    return read_object(frame, frame.capacity() - frame.size(), on_member);
  }

private:
  template <typename OnMember>
  bool read_object(std::string_view frame, std::size_t room, OnMember& on_member) {
    simdjson::ondemand::document document;
    simdjson::ondemand::object root;
    if (!start(frame, room, document) || document.get_object().get(root) != simdjson::SUCCESS) {
      return false;
    }
    if (!for_each_member(root, on_member)) {
      return false;
    }
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

  // `room`: bytes that may be read past the frame's end.
  bool start(std::string_view frame, std::size_t room, simdjson::ondemand::document& document);

  simdjson::ondemand::parser parser_;
  std::string padded_;  // a frame without room of its own, with simdjson's padding after it
};

}  // namespace kestrune::adapters
