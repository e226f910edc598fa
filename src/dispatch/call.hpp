// One command call as the shell delivers it: the name, the payload and the responder that answers it once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "dispatch/reply_body.hpp"

namespace kestrune::dispatch {

// The page always sends a JSON object; callers that send binary data hand over raw bytes instead.
using Payload = std::variant<boost::json::value, std::vector<std::uint8_t>>;

// A resolved call carries the result as JSON text; a rejected one the plain message (the shell sends it to the
// page as a JSON string).
using Reply = std::expected<ReplyBody, std::string>;

// Answers a call exactly once. Copies share one answer slot, so whichever thread answers first wins and every
// later answer is dropped; the page's promise can never be settled twice.
class Responder {
public:
  explicit Responder(std::move_only_function<void(Reply)> deliver);

  void resolve(ReplyBody json_text) const;
  void resolve(std::string json_text) const { resolve(ReplyBody(std::move(json_text))); }
  void reject(std::string message) const;
  bool answered() const;

private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

struct Call {
  std::string name;
  Payload payload;
  Responder responder;
};

}  // namespace kestrune::dispatch
