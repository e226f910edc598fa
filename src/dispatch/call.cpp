/*
 * Keeps the flag and the callback in one shared slot; resolve and reject both go through its
 * answer.
 */
#include "dispatch/call.hpp"

#include <atomic>
#include <utility>

namespace kestrune::dispatch {

struct Responder::Slot {
  std::atomic<bool> answered{false};
  std::move_only_function<void(Reply)> deliver;

  void answer(Reply reply) {
    // The exchange sets the flag and returns its old value in one step, so of two racing threads
    // only one goes on.
    if (answered.exchange(true)) {
      return;
    }
    // Moved to a local so that what the callback holds is freed after this answer, not with the
    // last copy.
    auto deliver_once = std::move(deliver);
    deliver_once(std::move(reply));
  }
};

Responder::Responder(std::move_only_function<void(Reply)> deliver) : slot_(std::make_shared<Slot>()) {
  slot_->deliver = std::move(deliver);
}

void Responder::resolve(ReplyBody json_text) const { slot_->answer(std::move(json_text)); }

void Responder::reject(std::string message) const { slot_->answer(std::unexpected(std::move(message))); }

bool Responder::answered() const { return slot_->answered.load(); }

}  // namespace kestrune::dispatch
