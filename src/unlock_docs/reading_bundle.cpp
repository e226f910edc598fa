/*
 * Writes a coin's documents into the inbox for an outside reader and computes a fingerprint of
 * such documents. write_bundle refuses an unfit name, makes the folder, stores the PDF if there is
 * one, and last writes the Markdown that bundle_text composes. bundle_hash touches no file and
 * works from the pages and PDF bytes alone.
 */
#include "unlock_docs/reading_bundle.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "aggregate/siphash.hpp"

namespace kestrune::unlock_docs {
namespace {

constexpr std::size_t max_file_stem_bytes = 64;
constexpr std::size_t hashed_pdf_bytes = 65536;
// Valid UTF-8 text never contains this byte, so it parts the fields: "ab" and "c" are hashed as
// different input from "a" and "bc".
constexpr std::uint8_t field_end = 0xFF;

void append_u64_le(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void append_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

std::expected<void, std::string> write_whole(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    return std::unexpected(fmt::format("cannot write {}", file.string()));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Writing is buffered, so a full disk may not show until close flushes the rest; hence the
  // second test.
  if (!out) {
    return std::unexpected(fmt::format("cannot write {}", file.string()));
  }
  return {};
}

}  // namespace

bool is_safe_file_stem(std::string_view ticker) {
  return !ticker.empty() && ticker != "." && ticker != ".." && ticker.size() <= max_file_stem_bytes &&
         std::ranges::none_of(ticker, [](char c) {
           // Unsigned, so that the bytes of non-ASCII letters, negative where char is signed,
           // don't fall below 0x20 and get refused.
           const auto byte = static_cast<unsigned char>(c);
           return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
         });
}

std::string bundle_text(const DocCoin& coin, std::span<const BundlePage> pages, bool has_pdf, std::string_view today) {
  // result_file has to agree with import_results, which looks in the results folder beside the
  // inbox and takes the file's stem as the coin's key.
  auto out = fmt::format(
      "# {} ({})\n\ncoin: {}\nname: {}\ncoingecko_circulating_supply: {:.0f}\ncoingecko_total_supply: {:.0f}\n"
      "today: {}\nresult_file: ../results/{}.json\n",
      coin.name, coin.coin, coin.coin, coin.name, coin.circ, coin.total, today, coin.coin);
  if (coin.tge) {
    out += fmt::format("launch_date_typed_by_user: {}\n", *coin.tge);
  }
  if (has_pdf) {
    out += fmt::format("\nNo web page had the schedule. Read the project's whitepaper: {}.pdf (in this folder), from {}\n",
                       coin.coin, coin.pdf);
  }
  for (const auto& page : pages) {
    auto title = page.title;
    std::ranges::replace(title, '"', '\'');
    out += fmt::format("\n<page url=\"{}\" title=\"{}\">\n{}\n</page>\n", page.address, title, page.text);
  }
  return out;
}

std::expected<void, std::string> write_bundle(const std::filesystem::path& inbox, const DocCoin& coin,
                                              std::span<const BundlePage> pages, std::string_view pdf_bytes,
                                              std::string_view today) {
  if (!is_safe_file_stem(coin.coin)) {
    return std::unexpected(std::string(bad_coin_name_text));
  }
  std::error_code error;
  std::filesystem::create_directories(inbox, error);
  if (error) {
    return std::unexpected(fmt::format("cannot create {}: {}", inbox.string(), error.message()));
  }
  // The PDF goes first, so a bundle that names it isn't written when storing the PDF failed.
  if (!pdf_bytes.empty()) {
    if (auto written = write_whole(inbox / (coin.coin + ".pdf"), pdf_bytes); !written) {
      return written;
    }
  }
  return write_whole(inbox / (coin.coin + ".md"), bundle_text(coin, pages, !pdf_bytes.empty(), today));
}

std::uint64_t bundle_hash(std::span<const BundlePage> pages, std::string_view pdf_bytes) {
  std::vector<std::uint8_t> message;
  for (const auto& page : pages) {
    append_bytes(message, page.address);
    message.push_back(field_end);
    append_bytes(message, page.text);
    message.push_back(field_end);
  }
  // The full length makes a change of size count even beyond the hashed part: for a PDF of 100000
  // bytes, 100000 and 65536 are appended, then its first 65536 bytes.
  append_u64_le(message, pdf_bytes.size());
  const auto hashed = std::min(pdf_bytes.size(), hashed_pdf_bytes);
  append_u64_le(message, hashed);
  append_bytes(message, pdf_bytes.substr(0, hashed));
  return aggregate::siphash13(message);
}

}  // namespace kestrune::unlock_docs
