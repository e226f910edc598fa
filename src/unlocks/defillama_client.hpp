// The download of DefiLlama's emissions dataset with the feed's own HTTP client: one GET, the body read whole
// under a cap and parsed once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/http_client.hpp"

namespace kestrune::unlocks {

// The dataset is read whole, one item per protocol.
inline constexpr std::chrono::milliseconds defillama_timeout{120000};
inline constexpr std::size_t defillama_max_body_bytes = std::size_t{128} * 1024 * 1024;

// The document: an object holding a "data" array. Fails with the client's text, "HTTP {code} {reason}", or
// "no unlock data in the reply".
boost::asio::awaitable<std::expected<boost::json::value, std::string>> download_emissions(net::HttpClient& client);

// The same checks on a reply already received.
std::expected<boost::json::value, std::string> read_emissions_reply(const net::HttpResponse& response);

}  // namespace kestrune::unlocks
