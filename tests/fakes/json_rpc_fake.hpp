// A blockchain node for the on-chain tests: the fake server under the nodes' real hosts (reached through the
// connect-to override and the test CA), with replies that script a JSON-RPC result, an error, a proxy's HTML
// error page or a node that never answers.
#pragma once

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "fakes/fake_server.hpp"

namespace kestrune::fakes {

// {"id":1,"jsonrpc":"2.0","result":…}
FakeReply rpc_result(const boost::json::value& result);
// {"error":…,"id":1,"jsonrpc":"2.0"} under the status.
FakeReply rpc_error(const boost::json::value& error, int status = 200);
// An HTML page where JSON should be, as a proxy in front of a node sends.
FakeReply html_page(int status);
// An answer later than any client in a test waits.
FakeReply hang();

class JsonRpcFake {
public:
  // Every host on port 443 comes here while the fake lives.
  explicit JsonRpcFake(std::vector<std::string> hosts);
  ~JsonRpcFake();
  JsonRpcFake(const JsonRpcFake&) = delete;
  JsonRpcFake& operator=(const JsonRpcFake&) = delete;

  void on(std::string path, FakeReply reply) { server_.on(std::move(path), std::move(reply)); }
  void on(std::string path, FakeResponder responder) { server_.on(std::move(path), std::move(responder)); }

  // The JSON-RPC calls received, in arrival order, with the host each was sent to.
  struct Call {
    std::string host;
    std::string path;
    boost::json::value body;
  };
  std::vector<Call> calls() const;
  FakeServer& server() { return server_; }

private:
  FakeServer server_;
};

// The call a request carries; null when its body is no JSON.
boost::json::value rpc_body(const net::ServerRequest& request);

}  // namespace kestrune::fakes
