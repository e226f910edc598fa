/*
 * Formats request addresses as plain strings and sends nothing. A root must come without a
 * trailing slash, because each path begins with its own. Ids and queries pass through
 * url_component, so a '&' or '/' in them can't start another parameter or path part.
 */
#include "services/coingecko/coingecko_urls.hpp"

#include <fmt/format.h>

#include "adapters/url_component.hpp"
#include "net/endpoints.hpp"

namespace kestrune::services::coingecko {

using adapters::url_component;

std::string api_root() { return fmt::format("{}/api/v3", net::endpoint_base(net::Endpoint::coingecko_rest)); }

std::string coin_list_url(std::string_view root) { return fmt::format("{}/coins/list?include_platform=true", root); }

std::string markets_page_url(std::string_view root, int per_page, int page) {
  return fmt::format("{}/coins/markets?vs_currency=usd&order=market_cap_desc&per_page={}&page={}", root, per_page,
                     page);
}

// One id is still answered with a list; coingecko_market takes its first element.
std::string coin_market_url(std::string_view root, std::string_view id) {
  return fmt::format("{}/coins/markets?vs_currency=usd&ids={}", root, url_component(id));
}

std::string search_url(std::string_view root, std::string_view query) {
  return fmt::format("{}/search?query={}", root, url_component(query));
}

std::string coin_details_url(std::string_view root, std::string_view id) {
  return fmt::format("{}/coins/{}?localization=false&tickers=false&market_data=false&community_data=false"
                     "&developer_data=false&sparkline=false",
                     root, url_component(id));
}

}  // namespace kestrune::services::coingecko
