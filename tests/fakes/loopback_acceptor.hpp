// Accepts TCP connections on 127.0.0.1 and runs a session coroutine for each, on a thread of its own,
// until it is destroyed or its lifetime passes: the listening half of the raw fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kestrune::fakes {

class LoopbackAcceptor {
public:
  using Session = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

  LoopbackAcceptor(Session session, std::chrono::seconds lifetime);
  // Stops at once; sessions still running are dropped with their sockets.
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  std::uint16_t port() const;

  struct State;

private:
  std::unique_ptr<State> state_;
};

}  // namespace kestrune::fakes
