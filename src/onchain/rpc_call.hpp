// The on-chain watcher's one road to blockchain nodes: a JSON-RPC 2.0 call as one HTTP POST through the shared
// on-chain HTTP client, its answer reduced to the "result" value or one failure text, and Solana's batched
// account read. Endpoint URLs can carry the user's key, so no failure text holds the URL, its host or its key.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/http_client.hpp"

namespace kestrune::onchain {

// From sending until the whole body has been read.
inline constexpr std::chrono::milliseconds onchain_timeout{25000};
// A node's answer is at most a few blocks of logs or 100 accounts; this only stops a runaway body.
inline constexpr std::size_t onchain_max_body_bytes = std::size_t{64} << 20;
inline constexpr std::size_t accounts_per_call = 100;
// Public Solana nodes limit callers per second; every chunk of a batched read is followed by this pause.
inline constexpr std::chrono::milliseconds accounts_pause{250};

// The process's one on-chain client, built on first use; "http client" when it cannot be built.
std::expected<net::HttpClient*, std::string> onchain_http_client();

// The client a call goes through and its time-out, which tests shorten.
struct RpcLink {
  net::HttpClient& http;
  std::chrono::milliseconds timeout = onchain_timeout;
};

using RpcResult = std::expected<boost::json::value, std::string>;

// One call, one request: no retry and no other endpoint. Runs on the calling task's executor; the link's client
// must outlive it.
boost::asio::awaitable<RpcResult> rpc_call(RpcLink link, std::string url, std::string method, boost::json::value params);

// An answer's "result", null for JSON that is not an object or has no "result", or the failure text of its
// "error" member or of a body that is no JSON.
RpcResult read_rpc_answer(const net::HttpResponse& response);

// "getMultipleAccounts" of the addresses in chunks of 100, each chunk tried on the endpoints in order; the
// "value" arrays joined in order, or none when a chunk failed on every endpoint.
boost::asio::awaitable<std::optional<std::vector<boost::json::value>>> get_multiple_accounts(
    RpcLink link, std::vector<std::string> endpoints, std::vector<std::string> addresses);

// The text with the URL, its host and its path and query (where a key rides) taken out.
std::string without_endpoint(std::string text, std::string_view url);

}  // namespace kestrune::onchain
