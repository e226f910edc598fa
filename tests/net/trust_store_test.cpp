// The shared trust store: one per extra CA, holding the extra CA besides the system's, and a broken extra CA
// named as such instead of quietly trusting less.
#include "net/trust_store.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "fakes/test_certs.hpp"

namespace kestrune::net {
namespace {

// How many certificates the store holds (the system's are read from the bundle at build).
int certificate_count(X509_STORE* store) {
  int count = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    count += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509 ? 1 : 0;
  }
  return count;
}

TEST(TrustStoreTest, OneStoreForEachExtraCaHoldingItBesidesTheSystems) {
  const auto ca = fakes::make_test_pki({"api.bybit.com"}).ca_pem;
  const auto system = trust_store("");
  const auto with_ca = trust_store(ca);
  ASSERT_TRUE(system.has_value()) << system.error();
  ASSERT_TRUE(with_ca.has_value()) << with_ca.error();
  EXPECT_NE(*system, *with_ca);
  EXPECT_EQ(certificate_count(*with_ca), certificate_count(*system) + 1);
  EXPECT_EQ(trust_store(ca).value(), *with_ca);  // built once
  EXPECT_EQ(trust_store("").value(), *system);
}

TEST(TrustStoreTest, ABrokenExtraCaFailsNamingIt) {
  const auto ca = fakes::make_test_pki({"api.bybit.com"}).ca_pem;
  const auto cut = ca.substr(0, ca.size() / 2);
  for (const std::string& pem : {std::string("not a certificate"), cut, ca + cut}) {
    const auto store = trust_store(pem);
    ASSERT_FALSE(store.has_value()) << pem;
    EXPECT_TRUE(store.error().starts_with("extra CA: ")) << store.error();
  }
}

}  // namespace
}  // namespace kestrune::net
