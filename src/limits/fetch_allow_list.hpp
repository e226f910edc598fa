// Which outside URLs the guarded fetch lets through, and what a Binance URL costs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "types/venue.hpp"

namespace kestrune::limits {

enum class FetchService { binance_futures, binance_spot, coingecko };

//! Parses and checks a URL against the allow-list: https only, no user information, no port but 443,
//! an exact host of the list and a path under one of its prefixes with no dot-dot, encoded dot or
//! slash, or backslash. Errors: "bad url: {}", "url not allowed", "host not allowed".
std::expected<FetchService, std::string> check_fetch_url(std::string_view url);

//! The venue whose budget the requests of a venue's service spend; none for other services.
std::optional<types::VenueId> service_venue(FetchService service);

//! The request weight Binance counts for the URL; none for a URL that is not on a Binance REST host.
std::optional<double> binance_request_weight(std::string_view url);

}  // namespace kestrune::limits
