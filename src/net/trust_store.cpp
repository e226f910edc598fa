/*
 * Turns PEM text into an OpenSSL certificate store and hands out one shared store per distinct
 * text. A lookup runs under a mutex; on a miss the default paths are loaded first, then the
 * certificates of the extra text are added. Failures come back as text read from OpenSSL's
 * per-thread error queue, so that queue must be read before it is cleared.
 */
#include "net/trust_store.hpp"

#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace kestrune::net {
namespace {

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

std::string openssl_reason() {
  // Takes the oldest queued error, then empties the queue so that leftovers are not reported for a
  // later failure.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return "no certificate in it";
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::expected<void, std::string> add_pem(X509_STORE& store, std::string_view pem) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      &BIO_free);
  if (!bio) {
    return std::unexpected("extra CA: out of memory");
  }
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    // The store takes its own reference, so ours is released right after.
    X509_STORE_add_cert(&store, cert);  // a certificate already present is not an error here
    X509_free(cert);
    ++added;
  }
  // The reader ends on "no start line" after the last certificate; anything else is a broken one.
  const unsigned long last = ERR_peek_last_error();
  if (added == 0 || (last != 0 && ERR_GET_REASON(last) != PEM_R_NO_START_LINE)) {
    return std::unexpected(fmt::format("extra CA: {}", openssl_reason()));
  }
  ERR_clear_error();
  return {};
}

std::expected<StorePtr, std::string> build(std::string_view extra_ca_pem) {
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1) {
    return std::unexpected(fmt::format("system certificates: {}", openssl_reason()));
  }
  if (!extra_ca_pem.empty()) {
    if (auto added = add_pem(*store, extra_ca_pem); !added) {
      return std::unexpected(added.error());
    }
  }
  return store;
}

}  // namespace

std::expected<X509_STORE*, std::string> trust_store(std::string_view extra_ca_pem) {
  static std::mutex mutex;
  static std::map<std::string, StorePtr, std::less<>> stores;  // a handful: one per extra CA a process sets
  // Held through the build too: two threads asking first for the same text cannot both build it.
  const std::scoped_lock lock(mutex);
  if (const auto found = stores.find(extra_ca_pem); found != stores.end()) {
    return found->second.get();
  }
  auto built = build(extra_ca_pem);
  if (!built) {
    // Nothing is cached on failure, so the next call with this text tries again.
    return std::unexpected(built.error());
  }
  return stores.emplace(std::string(extra_ca_pem), std::move(*built)).first->second.get();
}

}  // namespace kestrune::net
