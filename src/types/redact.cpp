/*
 * Rebuilds a URL with the values of credential-like query parameters masked, copying the rest
 * unchanged, and applies the result to a URL quoted inside a longer text.
 */
#include "types/redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrune::types {
namespace {

constexpr std::array<std::string_view, 6> secret_words{"key", "token", "secret", "signature", "password", "auth"};

bool names_a_secret(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // Substring match on the lowercased name, so `X-Api-Key` matches through `key`.
  return std::any_of(secret_words.begin(), secret_words.end(),
                     [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

}  // namespace

std::string redact_url(std::string_view url) {
  const std::size_t query_start = url.find('?');
  if (query_start == std::string_view::npos) {
    return std::string(url);
  }
  // Without a fragment find gives npos, which min turns into the end of the URL. /a?key=1&n=2#f
  // becomes /a?key=***&n=2#f.
  const std::size_t query_end = std::min(url.find('#', query_start), url.size());
  std::string out(url.substr(0, query_start + 1));
  std::size_t at = query_start + 1;
  while (at <= query_end) {
    const std::size_t end = std::min(url.find('&', at), query_end);
    const std::string_view param = url.substr(at, end - at);
    const std::size_t equals = param.find('=');
    if (equals != std::string_view::npos && names_a_secret(param.substr(0, equals))) {
      out.append(param.substr(0, equals + 1)).append("***");
    } else {
      out.append(param);
    }
    if (end < query_end) {
      out.push_back('&');
    }
    at = end + 1;
  }
  out.append(url.substr(query_end));
  return out;
}

std::string redact_url_in(std::string_view text, std::string_view url) {
  std::string out(text);
  // An empty URL is found at every position, and the loop below would never end.
  if (url.empty()) {
    return out;
  }
  const std::string safe = redact_url(url);
  // The search resumes behind the replacement; a URL with nothing to mask is replaced by itself
  // and would otherwise be found forever.
  for (std::size_t at = out.find(url); at != std::string::npos; at = out.find(url, at + safe.size())) {
    out.replace(at, url.size(), safe);
  }
  return out;
}

}  // namespace kestrune::types
