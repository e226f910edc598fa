/*
 * Checks the embedded web assets against the build output on disk, and the lookup rules of
 * AssetTable against a small table made by hand. The first test walks the dist directory, compares
 * the bytes of each regular file with the table and then compares the counts, so a missing entry
 * and a surplus one both fail. The second test compresses its own streams, so its expected answers
 * do not depend on what the web build produced.
 */
#include "assets/asset_table.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::assets {
namespace {

// The two parent_path calls climb two levels: "/r/tests/data" leads to "/r/web/dist". A trailing
// slash in the macro would use up one of the two steps.
const std::filesystem::path web_dist = std::filesystem::path(KESTRUNE_TEST_DATA).parent_path().parent_path() / "web" / "dist";

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes make 11 base64 groups of 4 characters, 44 in all, and EVP_EncodeBlock adds a
  // terminating zero byte. That zero is what lets the buffer be formatted as a C string below.
  unsigned char text[45];
  EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return fmt::format("'sha256-{}'", reinterpret_cast<const char*>(text));
}

TEST(EmbeddedAssets, EveryEntryDecodesToTheBuildOutput) {
  const auto table = embedded_assets();
  std::size_t files = 0;
  std::vector<std::string> script_sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(web_dist)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    ++files;
    const auto path = "/" + entry.path().lexically_relative(web_dist).generic_string();
    SCOPED_TRACE(path);
    const auto bytes = kestrune::testing::read_text(entry.path());
    EXPECT_EQ(table.get(path), bytes);
    if (path.ends_with(".js")) {
      script_sources.push_back(sha256_source(bytes));
    }
  }
  // The loop shows that each file is in the table; equal counts then rule out entries with no file
  // behind them.
  EXPECT_EQ(table.entries().size(), files);
  ASSERT_EQ(script_sources.size(), 1U);
  ASSERT_EQ(table.script_hash_sources().size(), 1U);
  EXPECT_EQ(table.script_hash_sources()[0], script_sources[0]);
  // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote make 53.
  EXPECT_EQ(script_sources[0].size(), 53U);
  // The two 512 icons share one stored stream.
  EXPECT_EQ(table.get("/icon-512.png"), table.get("/icon-maskable-512.png"));
}

std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, which the
  // resize then trims to.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(AssetTable, LookupFallsBackInOrder) {
  const std::string index = compress("index"), about = compress("about"), docs = compress("docs"),
                    script = compress("script");
  const EmbeddedAsset entries[] = {
      {"/a.js", script}, {"/about.html", about}, {"/broken", "not brotli"}, {"/docs/index.html", docs},
      {"/index.html", index},
  };
  const std::string_view hashes[] = {""};
  const AssetTable table(entries, hashes);
  struct Case {
    std::string_view request, path, bytes;
  };
  const Case cases[] = {
      {"/a.js", "/a.js", "script"},
      {"/about", "/about.html", "about"},            // path + ".html"
      {"/docs", "/docs/index.html", "docs"},         // path + "/index.html"
      {"/docs/", "/docs/index.html", "docs"},
      {"/", "/index.html", "index"},
      {"/missing.png", "/index.html", "index"},      // anything else: the page
      {"index.html", "/index.html", "index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto found = table.lookup(c.request);
    // Stops the test before an empty result is dereferenced.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, c.path);
    EXPECT_EQ(found->bytes, c.bytes);
  }
  // A stream that does not decode answers nothing rather than garbage.
  EXPECT_FALSE(table.lookup("/broken"));
  // get matches the path exactly and has no fallback, whereas lookup answers an unknown path such
  // as "/missing.png" with the page.
  EXPECT_FALSE(table.get("/nothing"));
  EXPECT_EQ(content_type("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(content_type("/manifest.webmanifest"), "application/manifest+json");
}

}  // namespace
}  // namespace kestrune::assets
