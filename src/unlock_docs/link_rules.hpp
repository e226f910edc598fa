// The link-level decisions of the crawl of a coin's documentation: how likely a link leads to tokenomics or
// vesting material, the credit for links that name the coin or a token page, a host's site key, domain matching
// and a site's robots rules. Pure functions; they never fail.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrune::unlock_docs {

// 0 to 47 from the address and its anchor text.
int link_score(std::string_view address, std::string_view text);

// 8 when the text names "$" and the ticker or the path has a token page segment, else 0.
int token_link_bonus(std::string_view address, std::string_view text, std::string_view coin);

// The host without leading "www." labels, lower-cased, cut to its last two labels, or three under a country
// code with a short second-level label ("example.co.uk").
std::string site_key(std::string_view host);

// host is domain or a subdomain of it.
bool host_matches(std::string_view host, std::string_view domain);

// Whether a linked document belongs to the coin's project: on one of its own sites, on a documentation platform,
// or named after the ticker or the name; never an audit report.
bool is_project_link(std::string_view address, const std::set<std::string, std::less<>>& site_keys,
                     std::string_view coin, std::string_view name);

// Whether the robots text lets this program fetch the path (with "?" and the query when there is one).
bool robots_allows(std::string_view robots_text, std::string_view path);

}  // namespace kestrune::unlock_docs
