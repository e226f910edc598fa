/*
 * Polls the settings revision between short sleeps until the span has passed or the revision
 * differs.
 */
#include "onchain/settings_wait.hpp"

#include <chrono>

#include <boost/asio/this_coro.hpp>

namespace kestrune::onchain {

namespace {
constexpr auto wait_slice = std::chrono::milliseconds(500);
}  // namespace

boost::asio::awaitable<bool> wait_unless_settings_change(const OnchainState& state, net::Duration span,
                                                         std::uint64_t revision) {
  const auto executor = co_await boost::asio::this_coro::executor;
  const auto start = net::now(executor);
  // The clock is checked only between slices, so a 1200 ms span ends after about 1500 ms; a zero
  // span answers false at once.
  while (net::now(executor) - start < span) {
    co_await net::sleep(wait_slice);
    if (state.settings_rev.load() != revision) co_return true;
  }
  co_return false;
}

}  // namespace kestrune::onchain
