/*
 * Serves a small web site for two fixed hosts out of a constant table of pages. A lookup first
 * decides whether the host is served at all, then scans the table for an exact host and path. It
 * ends in one of three ways: nothing, a page with status 200, or a 404. The lookup changes no
 * state, so calls may come in any order.
 */
#include "project_site_fake.hpp"

#include <algorithm>

#include "tool_coins.hpp"

namespace kestrune::e2e {
namespace {

struct SitePage {
  std::string_view host;
  std::string_view path;
  std::string_view type;
  std::string_view body;
};

// /private/plans is listed although the host's robots.txt disallows it: a client that ignores the
// rule gets a real page with unlock words in it, so keeping away is left to the client.
constexpr SitePage pages[] = {
    {project_site_host, "/robots.txt", "text/plain", "User-agent: *\nDisallow: /private/\n"},
    {project_site_host, "/", "text/html; charset=utf-8",
     R"(<!doctype html><html><head><title>Move Protocol</title></head><body><h1>Move Protocol</h1>)"
     R"(<p>Fast settlement for everyone.</p><nav><a href="/tokenomics">Tokenomics</a> )"
     R"(<a href="/private/plans">Plans</a> <a href="https://docs.moveprotocol.example/">Docs</a></nav></body></html>)"},
    {project_site_host, "/tokenomics", "text/html; charset=utf-8",
     R"(<!doctype html><html><head><title>MOVE Tokenomics</title></head><body><h1>MOVE tokenomics</h1>)"
     R"(<p>Total supply: 1,000,000,000 MOVE. Allocation: team 20%, investors 15%, ecosystem 40%, community 25%.</p>)"
     R"(<p>Team tokens: 12-month cliff, then linear vesting over 24 months. Investor tokens unlock monthly )"
     R"(after a 6-month cliff. Ecosystem vesting is linear over 48 months from TGE.</p></body></html>)"},
    {project_site_host, "/private/plans", "text/html; charset=utf-8",
     R"(<html><head><title>Plans</title></head><body><p>Vesting cliff unlock 10% allocation.</p></body></html>)"},
    {project_docs_host, "/robots.txt", "text/plain", "User-agent: *\nAllow: /\n"},
    {project_docs_host, "/", "text/html; charset=utf-8",
     R"(<!doctype html><html><head><title>Move Protocol Docs: Token unlock schedule</title></head><body>)"
     R"(<h1>Token unlock schedule</h1><p>The token generation event (TGE) released 10% of the supply.</p>)"
     R"(<p>Vesting: the team's 20% allocation has a 12-month cliff and unlocks monthly for 24 months. )"
     R"(Investors' 15% unlock after a 6-month cliff, with linear vesting over 18 months.</p></body></html>)"},
};

}  // namespace

std::optional<net::ServerResponse> project_site_answer(std::string_view host, std::string_view path) {
  // Nothing, rather than a 404, lets answer_rest() go on to its other fakes.
  if (std::ranges::find(project_hosts, host) == project_hosts.end() || served_tool_coins().empty()) {
    return std::nullopt;
  }
  for (const auto& page : pages) {
    if (page.host == host && page.path == path) {
      return net::ServerResponse{200, {{"content-type", std::string(page.type)}}, std::string(page.body)};
    }
  }
  // A served host ends here and never falls through: /tokenomics on the docs host is a 404, not
  // the empty list with status 200 that unknown hosts get.
  return net::ServerResponse{404, {{"content-type", "text/html"}}, "<html><body>Not found</body></html>"};
}

}  // namespace kestrune::e2e
