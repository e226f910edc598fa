/*
 * Sends JSON-RPC calls to chain nodes and reduces each answer to a result or an error text.
 * rpc_call posts one request and passes the response to read_rpc_answer; get_multiple_accounts
 * builds on it, splitting a long address list into chunks and trying the endpoints in turn for
 * each. Transport errors go through without_endpoint, which takes the node's URL and its parts out
 * of the text.
 */
#include "onchain/rpc_call.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "net/runtime/clock.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::string_view rpc_error_text = "rpc error";
constexpr std::string_view hidden_endpoint = "the node";

void replace_all(std::string& text, std::string_view what) {
  if (what.empty()) {
    return;
  }
  // The search resumes behind the inserted words, since they may contain what is sought: for
  // "node", the text "node down" becomes "the node down" and the search goes on at 8. Resuming
  // earlier could find the same word without end.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + hidden_endpoint.size())) {
    text.replace(at, what.size(), hidden_endpoint);
  }
}

}  // namespace

RpcResult read_rpc_answer(const net::HttpResponse& response) {
  boost::system::error_code error;
  auto body = boost::json::parse(response.body, error);
  // The HTTP status is used only when the body is not JSON; otherwise the body alone decides.
  if (error) {
    return std::unexpected(fmt::format("HTTP {} {}: {}", response.status, response.reason, error.message()));
  }
  auto* object = body.if_object();
  if (object == nullptr) {
    // nullptr becomes a JSON null, a successful result and not an error; an object with neither
    // "error" nor "result" ends the same way.
    return nullptr;
  }
  if (const auto* failure = object->if_contains("error")) {
    const auto* detail = failure->if_object();
    const auto* message = detail != nullptr ? detail->if_contains("message") : nullptr;
    if (message != nullptr && message->is_string()) {
      return std::unexpected(std::string(message->get_string()));
    }
    return std::unexpected(std::string(rpc_error_text));
  }
  if (auto* result = object->if_contains("result")) {
    return std::move(*result);
  }
  return nullptr;
}

namespace {

// The "value" array of a getMultipleAccounts answer, if it has one.
const boost::json::array* account_values(const RpcResult& result) {
  if (!result || !result->is_object()) {
    return nullptr;
  }
  const auto* value = result->get_object().if_contains("value");
  return value != nullptr ? value->if_array() : nullptr;
}

}  // namespace

std::expected<net::HttpClient*, std::string> onchain_http_client() {
  // Built once, on the first call; a failed creation is kept too and answered to later callers.
  static auto client = net::HttpClient::create({.user_agent = std::string(net::product_user_agent)});
  if (!client) {
    return std::unexpected(client.error());
  }
  return &*client;
}

// Goes from the whole URL to its pieces, as hiding the host first would keep the full URL from
// matching. With host:8443 and the path /v2/abc it hides the URL, then host:8443, then the bare
// host, then /v2/abc.
std::string without_endpoint(std::string text, std::string_view url) {
  replace_all(text, url);
  const auto scheme_end = url.find("://");
  const auto authority = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  const auto host_end = authority.find_first_of("/?#");
  const auto host_port = authority.substr(0, host_end);
  replace_all(text, host_port);
  replace_all(text, host_port.substr(0, host_port.find(':')));
  // A path of a lone slash is left out, or each slash in the message would be replaced.
  if (host_end != std::string_view::npos && authority.size() - host_end > 1) {
    replace_all(text, authority.substr(host_end));
  }
  return text;
}

boost::asio::awaitable<RpcResult> rpc_call(RpcLink link, std::string url, std::string method, boost::json::value params) {
  const boost::json::value call = boost::json::object{
      {"id", 1}, {"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}};
  // The url is copied, not moved, because the error path below still needs it.
  net::HttpRequest request{.method = "POST",
                           .url = url,
                           .headers = {{"Content-Type", "application/json"}},
                           .body = types::write_json(call),
                           .timeout = link.timeout,
                           .max_body_bytes = onchain_max_body_bytes};
  auto response = co_await link.http.send(std::move(request));
  if (!response) {
    co_return std::unexpected(without_endpoint(std::move(response.error()), url));
  }
  co_return read_rpc_answer(*response);
}

boost::asio::awaitable<std::optional<std::vector<boost::json::value>>> get_multiple_accounts(
    RpcLink link, std::vector<std::string> endpoints, std::vector<std::string> addresses) {
  std::vector<boost::json::value> accounts;
  // With chunks of 100, say, 250 addresses go out as 0 to 99, 100 to 199 and 200 to 249. An empty
  // list makes no call and answers an empty vector.
  for (std::size_t start = 0; start < addresses.size(); start += accounts_per_call) {
    const auto end = std::min(addresses.size(), start + accounts_per_call);
    boost::json::array chunk;
    for (auto index = start; index < end; ++index) {
      chunk.emplace_back(addresses[index]);
    }
    bool answered = false;
    for (const auto& endpoint : endpoints) {
      const boost::json::array params{chunk, boost::json::object{{"encoding", "jsonParsed"}}};
      const auto result = co_await rpc_call(link, endpoint, "getMultipleAccounts", params);
      if (const auto* values = account_values(result)) {
        // Chunks are appended in order, and the method answers one value per address with null for
        // a missing account, so a position here matches the one in addresses.
        accounts.insert(accounts.end(), values->begin(), values->end());
        answered = true;
        break;
      }
    }
    // One chunk that no endpoint answers gives up the whole list, as a gap would shift the later
    // positions.
    if (!answered) {
      co_return std::nullopt;
    }
    co_await net::sleep(accounts_pause);
  }
  co_return accounts;
}

}  // namespace kestrune::onchain
