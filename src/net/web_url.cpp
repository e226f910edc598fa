/*
 * Parses addresses as browsers accept them, using Boost.URL's strict RFC grammar for the actual
 * parsing. The raw text is first rewritten into something that grammar can read, then parsed and,
 * when there is a base, resolved against it. Both parse functions end in one normalising step that
 * lower-cases the scheme and, for the schemes in the table, checks the host, drops a default port
 * and removes dot segments. The result's parts and its full address are read from the same
 * normalised URL, so they agree, and later edits must keep them so.
 */
#include "net/web_url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>
#include <unicode/uidna.h>

#include "net/ascii.hpp"

namespace kestrune::net {
namespace {

// A scheme that gets the browser's special treatment; the port is its default one, which a
// finished address leaves out.
struct SpecialScheme {
  std::string_view name;
  std::uint16_t port;
};
constexpr std::array<SpecialScheme, 5> special_schemes{
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The match is case-sensitive, so callers pass a lower-cased scheme. The pointer leads into the
// static table and stays valid.
const SpecialScheme* special(std::string_view scheme) {
  const auto found = std::ranges::find(special_schemes, scheme, &SpecialScheme::name);
  return found == special_schemes.end() ? nullptr : &*found;
}

// What a host may not hold once IDNA has run.
constexpr std::string_view forbidden_host_bytes = " #%/:<>?@[\\]^|";

// Trims spaces and control bytes at both ends, but inside the text removes just tabs and line
// breaks. An inner space stays and is percent-encoded later. The unsigned casts keep UTF-8 bytes
// above 0x7f from comparing as negative.
std::string strip_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
    text.remove_suffix(1);
  }
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

// The scheme, lower-cased, when the text starts with one.
std::optional<std::string> leading_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text.front())) {
    return std::nullopt;
  }
  for (std::size_t at = 1; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ':') {
      return lower_ascii(text.substr(0, at));
    }
    // Any other character before the first colon means there is no scheme: "a/b:c" stops at the
    // slash and is a relative reference.
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Percent-encodes what the RFC grammar refuses but browsers take: bytes outside printable ASCII, the few
// printable ones never allowed, a "%" without two hex digits and every "#" after the first.
std::string encode_loose(std::string_view text) {
  constexpr std::string_view refused = "\"<>`{}|^\\";
  std::string out;
  out.reserve(text.size());
  bool fragment = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // "100%" becomes "100%25" and "%zz" becomes "%25zz", while a valid "%41" passes unchanged and
    // is not encoded twice.
    const bool bad_percent = byte == '%' && (at + 2 >= text.size() || !is_hex(text[at + 1]) || !is_hex(text[at + 2]));
    const bool second_hash = byte == '#' && fragment;
    if (byte <= 0x20 || byte >= 0x7f || refused.find(static_cast<char>(byte)) != std::string_view::npos ||
        bad_percent || second_hash) {
      out += fmt::format("%{:02X}", byte);
      continue;
    }
    // Set after the test above, so the first "#" passes and later ones do not: "a#b#c" becomes
    // "a#b%23c".
    fragment = fragment || byte == '#';
    out += static_cast<char>(byte);
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // One pass only: decoded bytes are not looked at again, so "%2541" gives "%41". An incomplete
    // or non-hex escape is copied as it stands.
    if (text[at] == '%' && at + 2 < text.size() && is_hex(text[at + 1]) && is_hex(text[at + 2])) {
      unsigned value = 0;
      std::from_chars(text.data() + at + 1, text.data() + at + 3, value, 16);
      out += static_cast<char>(value);
      at += 2;
      continue;
    }
    out += text[at];
  }
  return out;
}

// One part of a numeric host: decimal, 0x hex or 0-led octal; none when it is not a number.
std::optional<std::uint64_t> ipv4_part(std::string_view part) {
  // "0x1F" is 31, "010" is 8, and a lone "0" stays decimal.
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    base = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    base = 8;
  }
  // Reached by a bare "0x", whose prefix was just removed: it counts as zero.
  if (part.empty()) {
    return 0;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, base);
  // The whole part must be used up, so "08" fails as octal and "1a" as decimal; a value too big
  // for 64 bits fails as well.
  if (error != std::errc{} || end != part.data() + part.size()) {
    return std::nullopt;
  }
  return value;
}

// A host whose last label is a number is an IPv4 address in any of the forms browsers take, or an error.
std::optional<std::expected<std::string, std::string>> numeric_host(std::string_view host) {
  auto labels_view = host;
  if (labels_view.ends_with('.')) {
    labels_view.remove_suffix(1);
  }
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole host is the last label.
  const auto last = labels_view.substr(labels_view.rfind('.') + 1);
  // An empty outer optional means an ordinary name, not an error. Past this point the host has to
  // be a valid address.
  if (last.empty() || !ipv4_part(last)) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> parts;
  for (std::size_t at = 0;;) {
    const auto dot = labels_view.find('.', at);
    const auto part = ipv4_part(labels_view.substr(at, dot == std::string_view::npos ? dot : dot - at));
    // Four parts are already stored when a fifth is met, so it is refused here before being
    // pushed.
    if (!part || parts.size() == 4) {
      return std::unexpected(fmt::format("host '{}' is not an IPv4 address", host));
    }
    parts.push_back(*part);
    if (dot == std::string_view::npos) {
      break;
    }
    at = dot + 1;
  }
  // The last part fills all the bytes the leading ones leave. For "127.1" there is one leading
  // part, so the last must be below 2^24; adding 127 << 24 to 1 gives 127.0.0.1. With four parts
  // the limit is 256, and with a single part it is 2^32.
  const auto leading = parts.size() - 1;
  std::uint64_t address = parts.back();
  if (address >= (std::uint64_t{1} << (8 * (4 - leading)))) {
    return std::unexpected(fmt::format("host '{}' is not an IPv4 address", host));
  }
  for (std::size_t index = 0; index < leading; ++index) {
    if (parts[index] > 255) {
      return std::unexpected(fmt::format("host '{}' is not an IPv4 address", host));
    }
    address += parts[index] << (8 * (3 - index));
  }
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

struct IdnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Length errors and hyphen placement are DNS's business, not the address's: browsers take them.
constexpr std::uint32_t tolerated_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Normalises the host of a special scheme. Order matters: non-ASCII bytes arrive percent-encoded,
// so they are decoded before IDNA runs. The forbidden bytes are checked afterwards, since decoding
// can bring out a "/" or "@" that would change the address's structure. The numeric check comes
// last because IDNA maps full-width digits to ASCII ones. A bracketed IPv6 literal skips all this
// and is just lower-cased.
std::expected<std::string, std::string> special_host(std::string_view encoded) {
  if (encoded.starts_with('[')) {
    return lower_ascii(encoded);
  }
  auto ascii = idna_host(percent_decode(encoded));
  if (!ascii) {
    return ascii;
  }
  if (ascii->empty() || ascii->find_first_of(forbidden_host_bytes) != std::string::npos ||
      std::ranges::any_of(*ascii, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return std::unexpected(fmt::format("host '{}' is not a host name", *ascii));
  }
  if (auto numeric = numeric_host(*ascii)) {
    return std::move(*numeric);
  }
  return ascii;
}

// RFC 3986 section 5.2.4: "." and ".." segments go, and ".." never climbs above the root.
std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  bool trailing_slash = false;
  std::size_t at = path.starts_with('/') ? 1 : 0;
  // The bound includes size() so that a path ending in "/" yields a last empty segment, which
  // keeps its closing slash. An empty path gives one empty segment and comes back empty.
  while (at <= path.size()) {
    const auto slash = path.find('/', at);
    const auto segment = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    const bool last = slash == std::string_view::npos;
    if (segment == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
      // A path ending in a dot segment names a directory: "/a/b/../c/." keeps a and c and returns
      // "/a/c/". A normal segment that follows resets the flag.
      trailing_slash = true;
    } else if (segment == ".") {
      trailing_slash = true;
    } else {
      kept.push_back(segment);
      trailing_slash = false;
    }
    if (last) {
      break;
    }
    at = slash + 1;
  }
  std::string out = path.starts_with('/') ? "/" : "";
  for (std::size_t index = 0; index < kept.size(); ++index) {
    out += kept[index];
    if (index + 1 < kept.size()) {
      out += '/';
    }
  }
  // For "/.." nothing is kept and the text is already "/", so no second slash is added.
  if (trailing_slash && !out.ends_with('/')) {
    out += '/';
  }
  return out;
}

// Boost reads "host:x43/a" as an empty port before the path "x43/a": dropping that port would join the two into
// another host. After an authority, a path starts with "/".
bool port_not_a_number(const boost::urls::url_view_base& url) {
  return url.has_authority() && !url.encoded_path().empty() && !url.encoded_path().starts_with('/');
}

std::unexpected<std::string> bad_port(std::string_view text) {
  return std::unexpected(fmt::format("'{}' has a port that is not a number", text));
}

// Shared last step of both parse functions. It edits the URL in place and copies the parts out
// after that; text is the caller's original input and serves just the error messages.
std::expected<WebUrl, std::string> finish(boost::urls::url url, std::string_view text) {
  if (port_not_a_number(url)) {
    return bad_port(text);
  }
  const auto scheme = lower_ascii(url.scheme());
  url.set_scheme(scheme);
  WebUrl out;
  out.scheme = scheme;
  if (const auto* known = special(scheme)) {
    if (!url.has_authority() || url.encoded_host().empty()) {
      return std::unexpected(fmt::format("'{}' has no host", text));
    }
    auto host = special_host(url.encoded_host());
    if (!host) {
      return std::unexpected(std::move(host.error()));
    }
    url.set_encoded_host(*host);
    if (url.has_port()) {
      std::uint32_t port = 0;
      const auto digits = url.port();
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // An empty port ("host:") and the default one are removed, so out.port stays unset and equal
      // addresses get equal text. Leading zeros don't matter: "0443" on https is 443 and goes too.
      if (digits.empty() || port == known->port) {
        url.remove_port();
      } else if (error != std::errc{} || end != digits.data() + digits.size() || port > 65535) {
        return std::unexpected(fmt::format("port '{}' is out of range", digits));
      } else {
        // Written back as a number, so "008080" becomes "8080" in the address as well.
        url.set_port_number(static_cast<std::uint16_t>(port));
        out.port = static_cast<std::uint16_t>(port);
      }
    }
    const auto path = without_dot_segments(url.encoded_path());
    if (path.empty()) {
      url.set_path_absolute(true);  // Boost writes "/./" for a path of "/" set on an empty one
    } else if (path != url.encoded_path()) {
      url.set_encoded_path(path);
    }
  }
  out.host = url.has_authority() ? std::string(url.encoded_host()) : std::string();
  out.path = url.encoded_path();
  if (url.has_query()) {
    out.query = std::string(url.encoded_query());
  }
  if (url.has_fragment()) {
    out.fragment = std::string(url.encoded_fragment());
  }
  // Taken last, once each edit above is in the buffer.
  out.href = url.buffer();
  return out;
}

// The text with the browser's leniencies undone, so the RFC grammar reads it; base_scheme is the scheme a
// relative reference inherits.
std::string prepared(std::string_view text, std::optional<std::string_view> base_scheme) {
  // Cleaning comes first, so a line break inside the scheme doesn't hide it from the check below.
  auto clean = strip_controls(text);
  const auto own_scheme = leading_scheme(clean);
  const auto scheme = own_scheme ? std::optional<std::string_view>(*own_scheme) : base_scheme;
  if (scheme && special(*scheme)) {
    const auto end = clean.find_first_of("?#");
    // Only up to the query or fragment, where a backslash is data. This must come before
    // encode_loose, which would turn the backslashes into "%5C" instead of separators.
    std::replace(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(std::min(end, clean.size())), '\\', '/');
    if (own_scheme && (base_scheme != own_scheme || clean.substr(own_scheme->size() + 1).starts_with("/"))) {
      // "https:host", "https:///host": a special scheme always has an authority.
      auto rest = std::string_view(clean).substr(own_scheme->size() + 1);
      // However many slashes were written, all are dropped and exactly two put back.
      while (rest.starts_with('/')) {
        rest.remove_prefix(1);
      }
      clean = *own_scheme + "://" + std::string(rest);
    } else if (own_scheme) {
      clean = clean.substr(own_scheme->size() + 1);  // "https:page" on an https page is relative
    }
  }
  return encode_loose(clean);
}

}  // namespace

// Expects lower case: "HTTP" gives false.
bool is_web_scheme(std::string_view scheme) { return special(scheme) != nullptr; }

// Converts a UTF-8 host to its ASCII form with ICU's UTS #46 processing. The nontransitional
// options keep characters such as "ß" distinct instead of mapping them to "ss".
std::expected<std::string, std::string> idna_host(std::string_view unicode_host) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UIDNA, IdnaClose> idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status));
  if (U_FAILURE(status)) {
    return std::unexpected(std::string("IDNA is not available"));
  }
  std::string out(unicode_host.size() * 4 + 64, '\0');
  for (;;) {
    // Both are reset on each pass, because ICU does nothing when called with a status that already
    // holds a failure.
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const auto length =
        uidna_nameToASCII_UTF8(idna.get(), unicode_host.data(), static_cast<std::int32_t>(unicode_host.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the next pass fits. The missing room for a
      // terminator is then a warning, which U_FAILURE doesn't count.
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // Problems with the name itself are reported in info.errors and not in status, so both have to
    // be checked.
    if (U_FAILURE(status) || (info.errors & ~tolerated_idna_errors) != 0) {
      return std::unexpected(fmt::format("host '{}' is not a valid domain name", unicode_host));
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

std::expected<WebUrl, std::string> parse_web_url(std::string_view text) {
  const auto clean = prepared(text, std::nullopt);
  const auto parsed = boost::urls::parse_uri(clean);
  if (!parsed) {
    return std::unexpected(fmt::format("'{}' is not an absolute address", text));
  }
  // The parsed view points into clean, so an owning copy is made before it is edited.
  return finish(boost::urls::url(*parsed), text);
}

std::expected<WebUrl, std::string> parse_web_url(std::string_view text, const WebUrl& base) {
  // A reference without a scheme takes the base's, which decides whether its backslashes count as
  // slashes.
  const auto clean = prepared(text, base.scheme);
  const auto ref = boost::urls::parse_uri_reference(clean);
  const auto base_url = boost::urls::parse_uri(base.href);
  if (!ref || !base_url) {
    return std::unexpected(fmt::format("'{}' is not an address", text));
  }
  // Checked on the reference itself, before resolving builds a new path from it.
  if (port_not_a_number(*ref)) {
    return bad_port(text);
  }
  boost::urls::url url(*base_url);
  if (!url.resolve(*ref)) {
    return std::unexpected(fmt::format("'{}' does not resolve against '{}'", text, base.href));
  }
  return finish(std::move(url), text);
}

WebUrl without_fragment(const WebUrl& url) {
  WebUrl out = url;
  if (out.fragment) {
    // The address ends in "#" plus the fragment in the same encoded form, so this cuts both: for
    // "#top", 4 characters; for an empty fragment, just the "#".
    out.href.resize(out.href.size() - out.fragment->size() - 1);
    out.fragment.reset();
  }
  return out;
}

std::string url_origin(const WebUrl& url) {
  return url.port ? fmt::format("{}://{}:{}", url.scheme, url.host, *url.port) : url.scheme + "://" + url.host;
}

}  // namespace kestrune::net
