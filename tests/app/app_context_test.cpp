/*
 * Builds the app context from the embedded assets and checks that its page policy admits the
 * script bundle by hash and forbids framing.
 */
#include "app/app_context.hpp"

#include <gtest/gtest.h>

namespace kestrune::app {
namespace {

TEST(EmbeddedAssets, PagePolicyCarriesTheBundleHash) {
  const auto context = build_app_context(assets::embedded_assets());
  // Any change in the policy's length fails here.
  EXPECT_EQ(context.config.release_csp.size(), 265U);
  const auto policy = context.page_csp();
  EXPECT_NE(policy.find(fmt::format("script-src 'self' {};", context.assets.script_hash_sources()[0])),
            std::string::npos);
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::app
