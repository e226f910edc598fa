// The web site and documentation of the tool coin MOVE ("Move Protocol", CoinGecko id "move-protocol"), for
// the unlock-document finder: a home page linking its tokenomics page, a robots-refused page and its docs,
// whose guessed "docs." host holds the unlock schedule. Served with --tool-coins only.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "net/http_server.hpp"

namespace kestrune::e2e {

inline constexpr std::string_view project_site_host = "moveprotocol.example";
inline constexpr std::string_view project_docs_host = "docs.moveprotocol.example";
inline constexpr std::array project_hosts{project_site_host, project_docs_host};

// The page at the path of either host; none for other hosts, or when the tool coins are not served.
std::optional<net::ServerResponse> project_site_answer(std::string_view host, std::string_view path);

}  // namespace kestrune::e2e
