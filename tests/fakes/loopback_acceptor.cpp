/*
 * Runs the accept loop and all sessions on one io_context driven by a single thread, so sessions
 * interleave but never run in parallel. The accept loop is spawned before the thread starts,
 * because run_for returns at once when a context has no work. Destruction stops the context, joins
 * the thread and only then frees the state.
 */
#include "fakes/loopback_acceptor.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "net/use_tuple.hpp"

namespace kestrune::fakes {

namespace asio = boost::asio;
using asio::ip::tcp;

struct LoopbackAcceptor::State {
  explicit State(Session session) : session(std::move(session)) {}

  // Declared before io and so destroyed after it: the context's destructor is what destroys
  // sessions still suspended.
  Session session;
  asio::io_context io{1};
  // Port 0 makes the system pick a free port, which port() reads back.
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;
};

namespace {

// The state outlives the loop: its destructor stops the context and joins the thread first.
asio::awaitable<void> accept_loop(LoopbackAcceptor::State& state) {
  for (;;) {
    auto [ec, socket] = co_await state.acceptor.async_accept(net::use_tuple);
    if (ec) {
      co_return;
    }
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(state.io, state.session(std::move(socket)), asio::detached);
  }
}

}  // namespace

LoopbackAcceptor::LoopbackAcceptor(Session session, std::chrono::seconds lifetime)
    : state_(std::make_unique<State>(std::move(session))) {
  asio::co_spawn(state_->io, accept_loop(*state_), asio::detached);
  state_->thread = std::thread([state = state_.get(), lifetime] { state->io.run_for(lifetime); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
  state_->io.stop();
  state_->thread.join();
}

std::uint16_t LoopbackAcceptor::port() const {
  return state_->acceptor.local_endpoint().port();
}

}  // namespace kestrune::fakes
