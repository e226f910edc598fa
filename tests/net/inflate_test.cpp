#include "net/inflate.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"

namespace kestrune::net {
namespace {

using fakes::compress;

struct InflateCase {
  const char* name;
  std::string input;
  Compression compression;
  std::expected<std::string, std::string> want;
};

std::string text_of(std::size_t size) {
  std::string text;
  for (std::size_t index = 0; text.size() < size; ++index) {
    text += fmt::format("{{\"p\":\"{}\"}}", index);
  }
  text.resize(size);
  return text;
}

TEST(InflatePayload, Table) {
  const auto small = text_of(10'000);
  const auto gz = compress(small, Compression::gzip);
  const InflateCase cases[] = {
      {"gzip", gz, Compression::gzip, small},
      {"raw_deflate", compress(small, Compression::raw_deflate), Compression::raw_deflate, small},
      {"empty_body", compress("", Compression::gzip), Compression::gzip, ""},
      {"at_cap", compress(std::string(max_inflated_bytes, 'z'), Compression::gzip), Compression::gzip,
       std::string(max_inflated_bytes, 'z')},
      // A few kilobytes that would become gigabytes stop at the cap.
      {"past_cap", compress(std::string(max_inflated_bytes + 1, 'z'), Compression::gzip), Compression::gzip,
       std::unexpected("inflate: output over 8388608 bytes")},
      // A frame cut off in transit.
      {"truncated", gz.substr(0, gz.size() / 2), Compression::gzip, std::unexpected("inflate: truncated input")},
      {"no_input", "", Compression::gzip, std::unexpected("inflate: truncated input")},
      {"not_compressed", "{\"p\":1}", Compression::gzip, std::unexpected("inflate: incorrect header check")},
      {"raw_given_gzip", gz, Compression::raw_deflate, std::unexpected("inflate: invalid block type")},
      {"zlib", compress(small, Compression::zlib), Compression::zlib, small},
      // A stored stream is read to its end; what follows it is not part of it.
      {"zlib_then_more", compress(small, Compression::zlib) + "tail", Compression::zlib, small},
      {"zlib_truncated", compress(small, Compression::zlib).substr(0, 40), Compression::zlib,
       std::unexpected("inflate: truncated input")},
      {"zlib_given_gzip", gz, Compression::zlib, std::unexpected("inflate: incorrect header check")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = inflate_payload(c.input, c.compression);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "inflated" : got.error());
    if (got) {
      EXPECT_TRUE(*got == *c.want);  // no dump of megabytes on failure
    } else {
      EXPECT_EQ(got.error(), c.want.error());
    }
  }
}

// The cap is the caller's: a venue with small frames can ask for less.
TEST(InflatePayload, CallerCapBothSides) {
  const auto body = compress(std::string(1000, 'x'), Compression::gzip);
  EXPECT_EQ(inflate_payload(body, Compression::gzip, 1000), std::string(1000, 'x'));
  EXPECT_EQ(inflate_payload(body, Compression::gzip, 999), std::unexpected("inflate: output over 999 bytes"));
}

}  // namespace
}  // namespace kestrune::net
