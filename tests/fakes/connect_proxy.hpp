// An HTTP proxy that only tunnels: each CONNECT is answered 200 and spliced to one local port, whatever host
// it names (as the connect-to override does), so a TLS client behind it keeps its real host names.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback_acceptor.hpp"

namespace kestrune::fakes {

class ConnectProxy {
public:
  explicit ConnectProxy(std::uint16_t upstream_port);

  std::uint16_t port() const { return acceptor_->port(); }
  // "http://127.0.0.1:port", as the *_proxy variables name a proxy.
  std::string url() const;
  // The "host:port" of every CONNECT, in arrival order.
  std::vector<std::string> targets() const;

  struct Log {
    mutable std::mutex mutex;
    std::vector<std::string> targets;
  };

private:
  std::shared_ptr<Log> log_;
  std::unique_ptr<LoopbackAcceptor> acceptor_;
};

}  // namespace kestrune::fakes
