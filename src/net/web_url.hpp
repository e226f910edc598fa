// Web addresses read the way a browser reads them (the WHATWG URL rules for http, https and the other special
// schemes): white space and controls around and tabs and line feeds inside are dropped, "\" counts as "/",
// relative references resolve against a base, hosts go through IDNA (UTS 46) to lower-case ASCII, numeric hosts
// become dotted IPv4, the scheme's default port and dot segments go. What the rules refuse is an error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::net {

struct WebUrl {
  std::string href;    // the serialised address
  std::string scheme;  // lower case, without ":"
  std::string host;    // of a web scheme: ASCII, lower case; IPv6 in brackets. Others keep theirs. Empty without an authority.
  std::optional<std::uint16_t> port;  // only when not the scheme's default
  std::string path;                   // percent-encoded
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;
  bool operator==(const WebUrl&) const = default;
};

// An absolute address.
std::expected<WebUrl, std::string> parse_web_url(std::string_view text);
// An address as a link on the base page gives it: relative, "//host" or absolute.
std::expected<WebUrl, std::string> parse_web_url(std::string_view text, const WebUrl& base);

// Whether the lower-case scheme is one of the web's (http, https, ws, wss, ftp), whose hosts are domains or IP
// addresses; any other scheme's host is opaque.
bool is_web_scheme(std::string_view scheme);

// The address without its fragment.
WebUrl without_fragment(const WebUrl& url);

// Scheme, "://", host and ":port" when the port is not the default: what one set of site rules covers.
std::string url_origin(const WebUrl& url);

// The host as IDNA writes it for DNS: lower-case ASCII, or the error when it has none.
std::expected<std::string, std::string> idna_host(std::string_view unicode_host);

}  // namespace kestrune::net
