// Every venue's REST row readers on answers from outside: each of the venue's REST operations runs with the
// input's bodies as the answers to its requests, in turn. The first byte picks the venue.
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "adapters/venue_registry.hpp"
#include "fuzz/fuzz_input.hpp"

namespace kestrune::fuzz {
namespace {

using adapters::JsonAnswer;
using adapters::Venue;

// Answers the Nth request with the Nth body (round again past the last), parsed as the limiter parses them.
class InputRest final : public adapters::RestSource {
public:
  explicit InputRest(std::vector<std::string_view> bodies) : bodies_(std::move(bodies)) {}

  boost::asio::awaitable<JsonAnswer> get(types::VenueId, std::string, double) override {
    const auto body = bodies_[next_++ % bodies_.size()];
    boost::system::error_code error;
    auto value = boost::json::parse(body, error);
    if (error) {
      co_return std::unexpected(fmt::format("error decoding response body: {}", error.message()));
    }
    co_return value;
  }

private:
  std::vector<std::string_view> bodies_;
  std::size_t next_ = 0;
};

template <typename T>
boost::asio::awaitable<void> drop(adapters::VenueCall<T> call) {
  (void)co_await std::move(call);
}

using Operation = std::function<boost::asio::awaitable<void>(Venue&)>;

const Operation operations[] = {
    [](Venue& v) { return drop(v.meta(false, "BTCUSDT")); },
    [](Venue& v) { return drop(v.meta(true, "BTCUSDT")); },
    [](Venue& v) { return drop(v.recent_trades(false, "BTCUSDT", 0, 0)); },
    [](Venue& v) { return drop(v.recent_trades(true, "BTCUSDT", 7, 0)); },
    [](Venue& v) { return drop(v.trades_after(false, "BTCUSDT", 5, 0, 9)); },
    [](Venue& v) { return drop(v.klines("BTCUSDT", "1m", 0, 60'000)); },
    [](Venue& v) { return drop(v.spot_klines("BTCUSDT", "1m", 0, 60'000)); },
    [](Venue& v) { return drop(v.open_interest("BTCUSDT")); },
    [](Venue& v) { return drop(v.funding("BTCUSDT")); },
    [](Venue& v) { return drop(v.funding_history("BTCUSDT", 200)); },
    [](Venue& v) { return drop(v.oi_history("BTCUSDT")); },
    [](Venue& v) { return drop(v.positioning("BTCUSDT")); },
    [](Venue& v) { return drop(v.trades_between(false, "BTCUSDT", 0, 60'000, 3)); },
};

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::fuzz;
  const auto choice = choose(std::string_view(reinterpret_cast<const char*>(data), size), 8);
  const auto rest = std::make_shared<InputRest>(split_messages(choice.rest));
  const auto adapters = kestrune::adapters::venue_registry(rest);
  const auto adapter = adapters.at(choice.index);
  boost::asio::io_context context;
  for (const auto& operation : operations) {
    boost::asio::co_spawn(context, operation(*adapter), boost::asio::detached);
  }
  context.run();
  return 0;
}
