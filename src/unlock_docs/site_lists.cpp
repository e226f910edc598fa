/*
 * Answers whether a host is on one of the three built-in lists by testing the entries with
 * host_matches; a host on none gives false each time.
 */
#include "unlock_docs/site_lists.hpp"

#include <algorithm>

#include "unlock_docs/link_rules.hpp"

namespace kestrune::unlock_docs {
namespace {

// N is deduced from the list, so lists of different lengths share this scan, which stops at the
// first match.
template <std::size_t N>
bool matches_any(std::string_view host, const std::array<std::string_view, N>& list) {
  return std::ranges::any_of(list, [&](std::string_view entry) { return host_matches(host, entry); });
}

}  // namespace

bool is_documentation_platform(std::string_view host) { return matches_any(host, documentation_platforms); }
bool is_blog(std::string_view host) { return matches_any(host, blog_hosts); }
bool is_data_provider(std::string_view host) { return matches_any(host, data_provider_hosts); }

}  // namespace kestrune::unlock_docs
