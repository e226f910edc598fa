/*
 * Decides whether a URL may be fetched and what a Binance URL costs, both from one table of hosts.
 * The check parses the text, refuses a wrong scheme, user information or port, and then looks up
 * the host and tests the path; the service it returns picks the venue through service_venue. The
 * weight function parses the text again and tests only the host, so it does not replace the check.
 * Nothing here keeps state between calls.
 */
#include "limits/fetch_allow_list.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace kestrune::limits {
namespace {

struct AllowedHost {
  std::string_view host;
  FetchService service;
  std::array<std::string_view, 2> path_prefixes;  // empty entries match nothing
};

constexpr std::array allowed_hosts{
    AllowedHost{"fapi.binance.com", FetchService::binance_futures, {"/fapi/", "/futures/data/"}},
    AllowedHost{"api.binance.com", FetchService::binance_spot, {"/api/v3/", ""}},
    AllowedHost{"api.coingecko.com", FetchService::coingecko, {"/api/v3/", ""}},
};

// Forms a server may decode into a step out of the allowed prefix.
constexpr std::array<std::string_view, 5> path_escapes{"..", "%2e", "%2f", "\\", "%5c"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result points into the constant table, so it stays valid after the URL is gone. The host is
// lowered first: FAPI.Binance.com matches, while a longer name that merely contains a listed host
// does not.
const AllowedHost* find_host(const boost::urls::url_view& url) {
  if (url.host_type() != boost::urls::host_type::name) {
    return nullptr;  // IP literals are never on the list
  }
  const std::string host = lower(url.encoded_host());
  const auto found = std::find_if(allowed_hosts.begin(), allowed_hosts.end(),
                                  [&](const AllowedHost& allowed) { return allowed.host == host; });
  return found == allowed_hosts.end() ? nullptr : &*found;
}

bool path_allowed(const AllowedHost& allowed, const boost::urls::url_view& url) {
  const std::string raw = lower(url.encoded_path());
  // Searched in the raw path, because normalizing may resolve or decode these forms and hide them.
  // Lowering the text lets one entry catch both %2e and %2E.
  for (const auto escape : path_escapes) {
    if (raw.find(escape) != std::string::npos) {
      return false;
    }
  }
  boost::urls::url normal(url);
  normal.normalize_path();
  const std::string_view path = normal.encoded_path();
  // Letter case counts here, unlike in the search above: /fapi/v1/klines passes and
  // /FAPI/v1/klines does not. The empty filler entry has to be skipped, since every path starts
  // with an empty string.
  return std::any_of(allowed.path_prefixes.begin(), allowed.path_prefixes.end(), [&](std::string_view prefix) {
    return !prefix.empty() && path.starts_with(prefix);
  });
}

// The first "limit" parameter as an unsigned 32-bit number with an optional "+"; 500 otherwise.
std::uint32_t query_limit(const boost::urls::url_view& url) {
  constexpr std::uint32_t default_limit = 500;
  for (const auto param : url.encoded_params()) {
    if (param.key != "limit") {
      continue;
    }
    std::string_view value = param.has_value ? std::string_view(param.value) : std::string_view();
    if (value.starts_with('+')) {
      value.remove_prefix(1);
    }
    std::uint32_t limit = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
    // The whole value must be a number that fits: "100x" stops early and 4294967296 overflows, so
    // both give 500. A later limit parameter is not tried.
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
      return default_limit;
    }
    return limit;
  }
  return default_limit;
}

// The steps fall at 100, 500 and just past 1000: 99 costs 1, 100 and 499 cost 2, 500 and 1000 cost
// 5, 1001 costs 10. A missing limit reads as 500 and so costs 5.
double klines_weight(std::uint32_t limit) {
  if (limit < 100) {
    return 1;
  }
  if (limit < 500) {
    return 2;
  }
  return limit <= 1000 ? 5 : 10;
}

}  // namespace

std::expected<FetchService, std::string> check_fetch_url(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    return std::unexpected("bad url: " + parsed.error().message());
  }
  const boost::urls::url_view url = *parsed;
  // A colon with no number after it counts as the default port, just like a written 443.
  const bool default_port = !url.has_port() || url.port().empty() || url.port_number() == 443;
  if (url.scheme_id() != boost::urls::scheme::https || url.has_userinfo() || !default_port) {
    return std::unexpected("url not allowed");
  }
  const AllowedHost* allowed = find_host(url);
  if (allowed == nullptr || !path_allowed(*allowed, url)) {
    return std::unexpected("host not allowed");
  }
  return allowed->service;
}

std::optional<types::VenueId> service_venue(FetchService service) {
  if (service == FetchService::coingecko) {
    return std::nullopt;
  }
  // Futures and spot requests share the one Binance bucket.
  return types::VenueId::binance;
}

std::optional<double> binance_request_weight(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    return std::nullopt;
  }
  const boost::urls::url_view url = *parsed;
  const AllowedHost* allowed = find_host(url);
  if (allowed == nullptr || allowed->service == FetchService::coingecko) {
    return std::nullopt;
  }
  const std::string_view path = url.encoded_path();
  const bool futures = allowed->service == FetchService::binance_futures;
  if (futures && path.starts_with("/futures/data/")) {
    return 0;
  }
  // Tested before the spot branch below, so that a 24-hour ticker without a symbol costs 40 on
  // both hosts instead of the flat 2 of other spot paths.
  const bool all_symbols = std::string_view(url.encoded_query()).find("symbol=") == std::string_view::npos;
  if (path.ends_with("/ticker/24hr") && all_symbols) {
    return 40;
  }
  if (!futures) {
    return 2;
  }
  if (path.ends_with("/exchangeInfo")) {
    return 20;
  }
  if (path.ends_with("/klines")) {
    return klines_weight(query_limit(url));
  }
  if (path.ends_with("/aggTrades")) {
    return 20;
  }
  return 2;
}

}  // namespace kestrune::limits
