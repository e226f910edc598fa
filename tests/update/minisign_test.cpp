/*
 * Checks the reading of minisign public keys and signature files, and the verification of a
 * package on disk against them. The key pairs are made anew in each test and only their ids are
 * fixed, so no expected text depends on key bytes. Texts from the signing helpers go through
 * read_public_key and read_signature first, and verify_package then gets the parsed values.
 */
#include "update/minisign.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "update/test_signing.hpp"

namespace kestrune::update {
namespace {

using testing::make_signing_key;
using testing::public_key_file;
using testing::signature_file;
using testing::SignOptions;
using testing::to_base64;

// Error texts print an id from its last byte to its first, so this one shows up as
// 0807060504030201.
constexpr KeyId release_id{1, 2, 3, 4, 5, 6, 7, 8};
// The literal is split because a hex escape takes in every hex digit that follows, and the E of
// ELF is one.
constexpr std::string_view package_bytes = "\x7f" "ELF the new program";

TEST(ReadPublicKey, TheBuildsKeyAndBrokenOnes) {
  const auto key = make_signing_key(release_id);
  const auto text = public_key_file(key);
  // The key line packs 2 + 8 + 32 = 42 bytes into 56 base64 characters. With its newline and the
  // 56-byte comment line the file has 113 bytes, which encode to 38 groups of 4, or 152
  // characters.
  EXPECT_EQ(text.size(), 152U);
  const auto read = read_public_key(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->key_id, release_id);
  EXPECT_TRUE(std::equal(read->key.begin(), read->key.end(), key.public_key.begin()));

  struct Broken {
    std::string_view name;
    std::string text;
    std::string_view error;
  };
  // The key line is judged by length and by algorithm letters: "Ed1234" decodes to 6 bytes instead
  // of 42, while "XX" plus 40 filler bytes has the right length and fails on the letters alone.
  const Broken broken[] = {
      {"not_base64", "not base64!", "the update key is not base64"},
      {"one_line", to_base64("untrusted comment: x\n"),
       "the update key is not a minisign public key (a comment line and a key line)"},
      {"short_key", to_base64("untrusted comment: x\n" + to_base64("Ed1234") + "\n"),
       "the update key's key line is not an Ed25519 minisign key"},
      {"other_algorithm", to_base64("untrusted comment: x\n" + to_base64("XX" + std::string(40, 'k')) + "\n"),
       "the update key's key line is not an Ed25519 minisign key"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    const auto got = read_public_key(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ReadSignature, BrokenFilesSayWhatIsWrong) {
  const auto key = make_signing_key(release_id);
  const auto good = read_signature(signature_file(key, package_bytes));
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(good->prehashed);
  // The comment comes back without its "trusted comment: " prefix, which matters because the
  // global signature is made over the bare text.
  EXPECT_EQ(good->trusted_comment, "timestamp:1766102400\tfile:kestrune");

  // A signature line decodes to 74 bytes: 2 letters, an 8-byte key id and a 64-byte signature.
  // Filler is enough here because read_signature judges the form and verifies nothing.
  const std::string sig_line = to_base64("ED" + std::string(72, 's'));
  const std::string global_line = to_base64(std::string(64, 'g'));
  struct Broken {
    std::string_view name;
    std::string file;  // the file's text, before base64
    std::string_view error;
  };
  // The last three rows have no final newline and must still count as four lines, since their
  // errors name a single line and not the file's shape.
  const Broken broken[] = {
      {"three_lines", "untrusted comment: a\n" + sig_line + "\ntrusted comment: b\n",
       "the update signature is not a minisign signature (comment, signature, trusted comment, global signature)"},
      {"no_trusted_prefix", "untrusted comment: a\n" + sig_line + "\ncomment: b\n" + global_line + "\n",
       "the update signature is not a minisign signature (comment, signature, trusted comment, global signature)"},
      {"short_signature", "untrusted comment: a\n" + to_base64("ED123") + "\ntrusted comment: b\n" + global_line,
       "the update signature's signature line is not an Ed25519 minisign signature"},
      {"unknown_algorithm",
       "untrusted comment: a\n" + to_base64("Ex" + std::string(72, 's')) + "\ntrusted comment: b\n" + global_line,
       "the update signature's signature line is not an Ed25519 minisign signature"},
      {"short_global", "untrusted comment: a\n" + sig_line + "\ntrusted comment: b\n" + to_base64("g"),
       "the update signature's global signature is not 64 bytes of base64"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    // The rows hold plain text, so the outer base64 layer is added here; the "%%%" below goes in
    // without it to fail at that first step.
    const auto got = read_signature(to_base64(c.file));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_EQ(read_signature("%%%").error(), "the update signature is not base64");
}

// Every way a signature can fail to vouch for the package; only the untouched pairs pass.
TEST(VerifyPackage, EveryCheckMustHold) {
  const auto key = make_signing_key(release_id);
  const auto stranger = make_signing_key({9, 9, 9, 9, 9, 9, 9, 9});
  const auto public_key = *read_public_key(public_key_file(key));
  const testing::TempDir folder;
  const auto package = folder.path() / "package";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before verify_package opens it.
  std::ofstream(package, std::ios::binary) << package_bytes;

  struct VerifyCase {
    std::string_view name;
    std::string signature;  // base64 of the signature file
    std::string_view error;  // empty: verified
  };
  // The package on disk stays the same in all rows and only the signature varies. In wrong_key_id
  // the right key signs the right bytes under a foreign id, so the id alone must cause the
  // refusal. In bad_global_signature the package signature holds and only the signer of the
  // comment is wrong.
  const VerifyCase cases[] = {
      {"prehashed", signature_file(key, package_bytes), ""},
      {"legacy_whole_file", signature_file(key, package_bytes, SignOptions{.prehashed = false}), ""},
      {"tampered_package", signature_file(key, "\x7f" "ELF the evil program"),
       "the package does not match its signature"},
      {"tampered_legacy", signature_file(key, "other", SignOptions{.prehashed = false}),
       "the package does not match its signature"},
      {"wrong_key_id", signature_file(key, package_bytes, SignOptions{.key_id = KeyId{8, 7, 6, 5, 4, 3, 2, 1}}),
       "the package is signed with key 0102030405060708, not with the update key 0807060504030201"},
      // Signed by another key under our id: the id matches, the signature does not.
      {"other_key_same_id", signature_file(stranger, package_bytes, SignOptions{.key_id = release_id}),
       "the package does not match its signature"},
      {"bad_global_signature", signature_file(key, package_bytes, SignOptions{.global_signer = &stranger}),
       "the signature's trusted comment is not signed by the update key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signature = read_signature(c.signature);
    ASSERT_TRUE(signature) << signature.error();
    const auto verified = verify_package(public_key, *signature, package);
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << verified.error();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), c.error);
    }
  }
  // The trusted comment is covered: changing it after signing breaks the global signature.
  auto edited = *read_signature(signature_file(key, package_bytes));
  // The package signature still holds after this edit, so the refusal must come from the global
  // signature, which is made over the 64 signature bytes followed by the comment.
  edited.trusted_comment += " file:other";
  EXPECT_EQ(verify_package(public_key, edited, package).error(),
            "the signature's trusted comment is not signed by the update key");
}

}  // namespace
}  // namespace kestrune::update
