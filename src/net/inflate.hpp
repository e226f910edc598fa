// Inflates compressed payloads (gzip or raw deflate where a venue sends that, zlib for stored snapshots) with an
// output cap, so a small input cannot expand into unbounded memory.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::net {

enum class Compression { gzip, raw_deflate, zlib };

inline constexpr std::size_t max_inflated_bytes = 8 * 1024 * 1024;

// The failure of input that ends before its stream does; every other failure is the input's fault too.
inline constexpr std::string_view inflate_truncated = "inflate: truncated input";

// The inflated bytes, or why not: corrupt or truncated input, or output past max_output_bytes. Bytes after the
// end of the stream are ignored.
std::expected<std::string, std::string> inflate_payload(std::string_view compressed, Compression compression,
                                                        std::size_t max_output_bytes = max_inflated_bytes);

}  // namespace kestrune::net
