// The certificates every outgoing TLS connection trusts: the system's, plus an extra CA (the overrides'). One
// store for each extra CA, built at first use and kept for the process: reading the system bundle of some 140
// certificates cost each new connection milliseconds, most of a test program's CPU at start-up.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace kestrune::net {

// The shared store, owned here: a context takes it with SSL_CTX_set1_cert_store. Fails when the extra CA holds
// no certificate or an unreadable one; the text names why.
std::expected<X509_STORE*, std::string> trust_store(std::string_view extra_ca_pem);

}  // namespace kestrune::net
