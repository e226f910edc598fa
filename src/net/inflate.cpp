/*
 * Decompresses a whole in-memory payload through zlib, one 64 KiB piece at a time. The compression
 * kind picks the window bits that tell zlib which wrapper to expect, and the loop appends each
 * piece to the result until zlib reports the end of the stream. Every return after a successful
 * start first releases zlib's state with inflateEnd.
 */
#include "net/inflate.hpp"

#include <array>

#include <fmt/format.h>
#include <zlib.h>

namespace kestrune::net {
namespace {

// zlib reads the format from this number: 15 is the largest window, 16 added expects a gzip
// wrapper, and a negative value expects no wrapper.
constexpr int gzip_window_bits = 15 + 16;
constexpr int raw_window_bits = -15;
constexpr int zlib_window_bits = 15;
constexpr std::size_t piece_bytes = 64 * 1024;

int window_bits(Compression compression) {
  switch (compression) {
    case Compression::gzip: return gzip_window_bits;
    case Compression::raw_deflate: return raw_window_bits;
    case Compression::zlib: return zlib_window_bits;
  }
  return zlib_window_bits;
}

}  // namespace

std::expected<std::string, std::string> inflate_payload(std::string_view compressed, Compression compression,
                                                        std::size_t max_output_bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits(compression)) != Z_OK) {
    return std::unexpected("inflate: cannot start zlib");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  std::array<char, piece_bytes> piece;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      // Each call gets an empty output piece, so no progress means the input ran out; empty input
      // ends here too.
      if (status == Z_BUF_ERROR) {
        inflateEnd(&stream);
        return std::unexpected(std::string(inflate_truncated));
      }
      const std::string reason = stream.msg ? stream.msg : "corrupt input";
      inflateEnd(&stream);
      return std::unexpected(fmt::format("inflate: {}", reason));
    }
    const auto produced = piece.size() - stream.avail_out;
    // Checked before the append, so the result never grows past the cap; output of exactly
    // max_output_bytes passes.
    if (out.size() + produced > max_output_bytes) {
      inflateEnd(&stream);
      return std::unexpected(fmt::format("inflate: output over {} bytes", max_output_bytes));
    }
    out.append(piece.data(), produced);
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace kestrune::net
