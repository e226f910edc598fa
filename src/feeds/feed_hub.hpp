// What the overview feeds need of the market hub, as an interface: the hub owns all of it, holds the feeds'
// state and stops every task they spawn before it goes, so the feeds' tasks may hold it by reference.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "limits/limiter.hpp"
#include "types/clock.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::feeds {

class FeedState;

class FeedHub {
public:
  // As command state it is the hub's, and goes by the hub's name.
  static constexpr std::string_view state_name = "h";

  virtual ~FeedHub() = default;

  virtual store::Store& market_store() = 0;
  virtual const std::shared_ptr<limits::Limiter>& limiter() const = 0;
  virtual const types::Clock& clock() const = 0;
  // The event emitter: to the window and every remote client.
  virtual void emit(std::string event, boost::json::value payload) const = 0;
  // Spawns a task the hub owns and stops.
  virtual void spawn(boost::asio::awaitable<void> body) = 0;
  virtual FeedState& feeds() = 0;
};

}  // namespace kestrune::feeds
