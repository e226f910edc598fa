// The trainer's CoinGecko client: one request at a time leaves its gate, at least 2.5 s after the one before,
// every request pauses for 65 s after an HTTP 429, and nothing is sent while the trainer is offline. It makes
// one attempt a call and keeps no cache: its callers keep the answers in the replay database.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

namespace kestrune::bt {

// Copies share one HTTP client, one gate and one cool-down, so the spacing and the pause hold for every task
// of the trainer together.
class CoinGeckoClient {
public:
  struct State;
  explicit CoinGeckoClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
  friend boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_get(CoinGeckoClient client,
                                                                                             std::string path);
  std::shared_ptr<State> state_;
};

// User agent "plot-winder-trainer/0.1", 25 s a request, an empty gate and no cool-down; fails with "http client".
std::expected<CoinGeckoClient, std::string> coingecko_http_client();

// GET of the v3 API base followed by `path` ("/search?query=…", its values already encoded), on any executor.
// Fails with "offline mode: not fetching CoinGecko", "CoinGecko rate limit (cooling down for {}s)",
// "CoinGecko HTTP {status}", the HTTP client's error or the body's decoding error.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> coingecko_get(CoinGeckoClient client,
                                                                                    std::string path);

}  // namespace kestrune::bt
