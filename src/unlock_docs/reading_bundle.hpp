// The hand-off to the outside reading step: a coin's best pages (or its whitepaper) as a Markdown bundle in the
// inbox, and the fingerprint that tells whether those documents changed since they were last read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "unlock_docs/doc_records.hpp"

namespace kestrune::unlock_docs {

inline constexpr std::string_view bad_coin_name_text = "bad coin name";

struct BundlePage {
  std::string address;
  std::string title;  // at most 120 characters
  std::string text;   // the page's excerpt
  bool operator==(const BundlePage&) const = default;
};

// The ticker as one file name: not empty, "." or "..", no "/", "\\", NUL or control byte, at most 64 bytes.
bool is_safe_file_stem(std::string_view ticker);

// The bundle text of the coin; today is "%Y-%m-%d" in UTC.
std::string bundle_text(const DocCoin& coin, std::span<const BundlePage> pages, bool has_pdf, std::string_view today);

// Writes "{coin}.pdf" when there are PDF bytes, then "{coin}.md", into the inbox (made when missing); the error
// of the first step that failed.
std::expected<void, std::string> write_bundle(const std::filesystem::path& inbox, const DocCoin& coin,
                                              std::span<const BundlePage> pages, std::string_view pdf_bytes,
                                              std::string_view today);

// SipHash-1-3 over every page's address and text, the PDF's length and its first 64 KiB; titles do not count.
std::uint64_t bundle_hash(std::span<const BundlePage> pages, std::string_view pdf_bytes);

}  // namespace kestrune::unlock_docs
