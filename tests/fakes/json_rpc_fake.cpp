/*
 * Builds canned JSON-RPC and HTML replies and stands a local server in for the given hosts. The
 * constructor starts the server with those names in its certificate and then installs overrides
 * that lead port 443 of each host to it; the destructor clears them. What the clients sent is read
 * back through calls(), which parses the bodies the server captured.
 */
#include "fakes/json_rpc_fake.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "net/net_overrides.hpp"
#include "types/json_write.hpp"

namespace kestrune::fakes {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> on_https(const std::vector<std::string>& hosts) {
  std::vector<std::string> out;
  for (const auto& host : hosts) {
    out.push_back(host + ":443");
  }
  return out;
}

FakeReply json_reply(int status, const boost::json::value& body) {
  return {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = types::write_json(body)};
}

}  // namespace

FakeReply rpc_result(const boost::json::value& result) {
  // The id is fixed at 1, whatever id the request carried.
  return json_reply(200, boost::json::object{{"id", 1}, {"jsonrpc", "2.0"}, {"result", result}});
}

FakeReply rpc_error(const boost::json::value& error, int status) {
  return json_reply(status, boost::json::object{{"error", error}, {"id", 1}, {"jsonrpc", "2.0"}});
}

FakeReply html_page(int status) {
  return {.status = status,
          .headers = {{"Content-Type", "text/html"}},
          .body = "<html><head><title>Error</title></head><body>try again later</body></html>"};
}

// The 50 s delay stays below the server's default lifetime of 240 s, so the client's own time-out
// comes first.
FakeReply hang() { return {.body = "{}", .delay = 50s}; }

JsonRpcFake::JsonRpcFake(std::vector<std::string> hosts) : server_({.hosts = hosts}) {
  net::set_net_overrides(server_.overrides_for(on_https(hosts)));
}

// Installs empty overrides instead of restoring earlier ones, so the lifetimes of two such fakes
// must not overlap.
JsonRpcFake::~JsonRpcFake() { net::set_net_overrides({}); }

std::vector<JsonRpcFake::Call> JsonRpcFake::calls() const {
  std::vector<Call> out;
  for (const auto& request : server_.requests()) {
    out.push_back({std::string(request.header("host").value_or("")), request.path, rpc_body(request)});
  }
  return out;
}

boost::json::value rpc_body(const net::ServerRequest& request) {
  // With an error code the parser reports bad input instead of throwing, which lets calls() list
  // such requests with a null body.
  boost::system::error_code error;
  auto body = boost::json::parse(request.body, error);
  return error ? boost::json::value(nullptr) : body;
}

}  // namespace kestrune::fakes
