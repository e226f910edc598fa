/*
 * Feeds whole manifest texts to read_manifest and checks either the release it returns or its
 * exact error text. Each table row pairs one text with one of the two outcomes, and the single
 * test hands both to expect_read, which picks its branch by whether a release is wanted. The
 * expected values name linux-x86_64 as the platform to read, so the table holds for that platform.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "update/expect_read.hpp"

namespace kestrune::update {
namespace {

struct ManifestCase {
  std::string_view name, text;
  // Unset means the text must be refused with exactly the message in error; when set, error is not
  // looked at.
  std::optional<Release> want;
  std::string_view error;
};

// The first row holds two platforms with different addresses, so it passes only if the
// linux-x86_64 entry is the one picked. The rows with a numeric version or notes have empty
// platforms, so they also fix that those fields are judged before the platform.
const ManifestCase manifest_cases[] = {
    {"full",
     R"({"version":"0.3.0","notes":"faster charts","pub_date":"2026-12-01T00:00:00Z","platforms":{)"
     R"("windows-x86_64":{"url":"https://kestrune.app/w.msi","signature":"w"},)"
     R"("linux-x86_64":{"url":"https://kestrune.app/downloads/kestrune","signature":"c2ln"}}})",
     Release{"0.3.0", "faster charts", "https://kestrune.app/downloads/kestrune", "c2ln"}, ""},
    {"notes_null", R"({"version":"0.3.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://a.b/p","signature":"s"}}})",
     Release{"0.3.0", std::nullopt, "https://a.b/p", "s"}, ""},
    {"notes_absent", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://a.b/p","signature":"s"}}})",
     Release{"0.3.0", std::nullopt, "https://a.b/p", "s"}, ""},
    {"not_json", "<html>502</html>", std::nullopt, "the update manifest is not JSON: syntax error"},
    {"not_object", "[1]", std::nullopt, "the update manifest is not a JSON object"},
    {"version_number", R"({"version":3,"platforms":{}})", std::nullopt, "the update manifest has no text \"version\""},
    {"notes_number", R"({"version":"0.3.0","notes":1,"platforms":{}})", std::nullopt,
     "the update manifest's \"notes\" is not text"},
    {"other_platform_only", R"({"version":"0.3.0","platforms":{"darwin-aarch64":{"url":"https://a.b/p","signature":"s"}}})",
     std::nullopt, "the update manifest has no \"platforms\" entry for linux-x86_64"},
    {"platforms_list", R"({"version":"0.3.0","platforms":[]})", std::nullopt,
     "the update manifest has no \"platforms\" entry for linux-x86_64"},
    {"no_signature", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://a.b/p"}}})", std::nullopt,
     "the update manifest's linux-x86_64 entry needs a text \"url\" and \"signature\""},
    // The package must come over a checked connection, whatever the manifest says.
    {"plain_http", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"http://a.b/p","signature":"s"}}})",
     std::nullopt, "the update package address 'http://a.b/p' is not an https address"},
    {"file_url", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"file:///tmp/p","signature":"s"}}})",
     std::nullopt, "the update package address 'file:///tmp/p' is not an https address"},
    {"relative", R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"/downloads/p","signature":"s"}}})",
     std::nullopt, "the update package address '/downloads/p' is not an https address"},
};

TEST(ReadManifest, Table) {
  for (const auto& c : manifest_cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT inside expect_read returns from that helper only, so later rows still run.
    testing::expect_read(read_manifest(c.text), c.want, c.error);
  }
}

}  // namespace
}  // namespace kestrune::update
