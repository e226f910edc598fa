// Inflates compressed WebSocket payloads (gzip, or raw deflate where a venue sends that) with an output cap,
// so a small frame cannot expand into unbounded memory.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kestrune::net {

enum class Compression { gzip, raw_deflate };

inline constexpr std::size_t max_inflated_bytes = 8 * 1024 * 1024;

// The inflated bytes, or why not: corrupt or truncated input, or output past max_output_bytes.
std::expected<std::string, std::string> inflate_payload(std::string_view compressed, Compression compression,
                                                        std::size_t max_output_bytes = max_inflated_bytes);

}  // namespace kestrune::net
