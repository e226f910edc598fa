// A throw-away certificate authority and one server certificate made at test time, so fakes can serve TLS
// for the real host names that URLs keep under the connect-to override.
#pragma once

#include <string>
#include <vector>

#include "net/http_server.hpp"

namespace kestrune::fakes {

struct TestPki {
  std::string ca_pem;
  net::TlsIdentity server;  // signed by the CA for the names given, 127.0.0.1 and localhost
};

TestPki make_test_pki(const std::vector<std::string>& dns_names);

}  // namespace kestrune::fakes
