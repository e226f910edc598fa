/*
 * Checks the bundle that is handed over for reading a coin's schedule: its text, the hash that
 * tells whether its sources changed, the rule for tickers used as file names, and the writing of
 * the files. The text and hash tests work on values alone, while the last test writes into a
 * temporary folder.
 */
#include "unlock_docs/reading_bundle.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::unlock_docs {
namespace {

// The supply of 12.6 shows the rounding to 13 in the head, and a total of 0 is still printed.
DocCoin foo() { return DocCoin{.coin = "FOO", .name = "Foo Protocol", .circ = 12.6, .total = 0}; }

TEST(BundleText, HeadPagesAndWhitepaper) {
  // The title sits inside a quoted attribute, so its double quotes become single ones; the page's
  // text keeps its own.
  const std::vector<BundlePage> pages{{"https://foo.example/t", "The \"FOO\" token", "say \"hi\""}};
  EXPECT_EQ(bundle_text(foo(), pages, false, "2025-03-01"),
            "# Foo Protocol (FOO)\n\ncoin: FOO\nname: Foo Protocol\ncoingecko_circulating_supply: 13\n"
            "coingecko_total_supply: 0\ntoday: 2025-03-01\nresult_file: ../results/FOO.json\n"
            "\n<page url=\"https://foo.example/t\" title=\"The 'FOO' token\">\nsay \"hi\"\n</page>\n");
  auto dated = foo();
  // The typed date is copied as it stands, without padding to 2025-03-04.
  dated.tge = "2025-3-4";
  dated.pdf = "https://foo.example/paper.pdf";
  EXPECT_EQ(bundle_text(dated, {}, true, "2025-03-01"),
            "# Foo Protocol (FOO)\n\ncoin: FOO\nname: Foo Protocol\ncoingecko_circulating_supply: 13\n"
            "coingecko_total_supply: 0\ntoday: 2025-03-01\nresult_file: ../results/FOO.json\n"
            "launch_date_typed_by_user: 2025-3-4\n"
            "\nNo web page had the schedule. Read the project's whitepaper: FOO.pdf (in this folder), from "
            "https://foo.example/paper.pdf\n");
}

TEST(BundleHash, WhatCounts) {
  // a and b differ only in the title, which does not count; c differs in the text, which does.
  const std::vector<BundlePage> a{{"https://foo.example/t", "Title one", "text"}};
  const std::vector<BundlePage> b{{"https://foo.example/t", "Title two", "text"}};
  const std::vector<BundlePage> c{{"https://foo.example/t", "Title one", "text!"}};
  EXPECT_EQ(bundle_hash(a, ""), bundle_hash(b, ""));
  EXPECT_NE(bundle_hash(a, ""), bundle_hash(c, ""));
  // Only a leading part of the PDF's bytes counts: a change at offset 100 alters the hash, one at
  // 66000 does not. The length counts as well, so one byte appended at the end is noticed.
  std::string pdf(70000, 'p');
  auto late_change = pdf;
  late_change[66000] = 'q';
  auto early_change = pdf;
  early_change[100] = 'q';
  EXPECT_EQ(bundle_hash({}, pdf), bundle_hash({}, late_change));
  EXPECT_NE(bundle_hash({}, pdf), bundle_hash({}, early_change));
  EXPECT_NE(bundle_hash({}, pdf), bundle_hash({}, pdf + "x"));
}

TEST(SafeFileStem, Cases) {
  const std::string longest(64, 'A');
  const std::string too_long(65, 'A');
  // The ticker with a NUL is given its length of 3, since a view made from the plain literal would
  // stop at "A" and pass.
  const struct {
    std::string_view ticker;
    bool safe;
  } cases[] = {{"FOO", true},  {"1000PEPE", true}, {"", false},          {".", false},
               {"..", false},  {"A/B", false},     {"A\\B", false},      {std::string_view("A\0B", 3), false},
               {"A\nB", false}, {longest, true}, {too_long, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_file_stem(c.ticker), c.safe) << c.ticker;
  }
}

TEST(WriteBundle, FilesAndErrors) {
  kestrune::testing::TempDir folder;
  // Neither folder of this path is made here, so write_bundle has to create both.
  const auto inbox = folder.path() / "a" / "inbox";
  ASSERT_TRUE(write_bundle(inbox, foo(), {}, "%PDF-1", "2025-03-01").has_value());
  EXPECT_TRUE(std::filesystem::exists(inbox / "FOO.md"));
  EXPECT_TRUE(std::filesystem::exists(inbox / "FOO.pdf"));
  auto bad = foo();
  bad.coin = "../x";
  EXPECT_EQ(write_bundle(inbox, bad, {}, "", "2025-03-01").error(), "bad coin name");
  // The stream is a temporary and closes at the end of this statement, so a regular file stands
  // where the next call needs a folder.
  std::ofstream(folder.path() / "file") << "x";
  EXPECT_FALSE(write_bundle(folder.path() / "file" / "inbox", foo(), {}, "", "2025-03-01").has_value());
}

}  // namespace
}  // namespace kestrune::unlock_docs
