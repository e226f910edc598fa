/*
 * Reads Host and Origin strictly and decides from them whether a request may go on. The Host comes
 * first: absent, unreadable or foreign, it ends in a 421. Only then, for a websocket that sends an
 * Origin, must that Origin have the same host and port, or the answer is a 403. An unreadable
 * header counts against the request and is not treated as absent. RefusalLog takes no part in the
 * decision; the caller hands it the refusal.
 */
#include "remote/request_check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/ascii.hpp"
#include "remote/log_target.hpp"

namespace kestrune::remote {
namespace {

constexpr std::uint16_t http_port = 80;
constexpr std::uint16_t https_port = 443;

// Up to five decimal digits, at most 65535.
std::optional<std::uint16_t> read_port(std::string_view digits) {
  unsigned value = 0;
  if (digits.empty() || digits.size() > 5 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // One to five digits are left here, at most 99999, so the conversion can't overflow and its
  // result needs no check. Leading zeros pass: "0080" is 80.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Without '/' and '@' here, a path or a user part glued to the host makes the whole value
// unreadable.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// Only the characters are checked, not the shape: "[1:2]" reads as a host, and names_this_machine
// has to turn it away.
bool ipv6_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Four decimal parts of at most three digits, each up to 255, as a browser writes them: "020" would be octal to
// some readers, so it is nobody's.
std::optional<std::array<std::uint8_t, 4>> read_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  std::size_t parts = 0;
  for (;;) {
    const auto dot = text.find('.');
    const auto digits = text.substr(0, dot);
    const auto number = read_port(digits);
    // The count is tested before the store, so the fifth part of "1.2.3.4.5" can't write past the
    // array. An empty part, as in "1..2.3", fails in read_port.
    if (parts == octets.size() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0') || !number ||
        *number > 255) {
      return std::nullopt;
    }
    octets[parts++] = static_cast<std::uint8_t>(*number);
    if (dot == std::string_view::npos) {
      break;
    }
    text.remove_prefix(dot + 1);
  }
  if (parts != octets.size()) {
    return std::nullopt;
  }
  return octets;
}

// Outside text in a log line: printable ASCII only, and not much of it.
std::string shown(std::optional<std::string_view> text) {
  if (!text) {
    return "none";
  }
  constexpr std::size_t most = 80;
  std::string out = "\"";
  for (const char c : text->substr(0, most)) {
    // Quotes, backslashes and line breaks become '?', so the text can neither close its own quotes
    // nor start a log line of its own.
    out += c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? c : '?';
  }
  out += text->size() > most ? "\"…" : "\"";
  return out;
}

net::ServerResponse refusal(int status, std::string_view text) {
  return {.status = status, .headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = std::string(text)};
}

}  // namespace

std::optional<HostPort> read_host_header(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (value.starts_with('[')) {
    const auto close = value.find(']');
    // A bracket closing at index 1 is "[]", an address with nothing in it.
    if (close == std::string_view::npos || close < 2 || !std::ranges::all_of(value.substr(1, close - 1), ipv6_char)) {
      return std::nullopt;
    }
    host = value.substr(0, close + 1);
    const auto after = value.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) {
      return std::nullopt;
    }
    port = after.empty() ? std::string_view() : after.substr(1);
    // A colon promises a port: "[::1]:" is refused and not read as having none, as "localhost:" is
    // below.
    if (!after.empty() && port.empty()) {
      return std::nullopt;
    }
  } else {
    const auto colon = value.find(':');
    if (colon != std::string_view::npos) {
      host = value.substr(0, colon);
      port = value.substr(colon + 1);
      if (port.empty()) {
        return std::nullopt;
      }
    }
    if (host.empty() || !std::ranges::all_of(host, name_char)) {
      return std::nullopt;
    }
  }
  HostPort out{.host = net::lower_ascii(host), .port = std::nullopt};
  if (!port.empty()) {
    out.port = read_port(port);
    if (!out.port) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<HostPort> read_origin(std::string_view value) {
  std::uint16_t default_port = 0;
  if (value.starts_with("http://")) {
    default_port = http_port;
    value.remove_prefix(7);
  } else if (value.starts_with("https://")) {
    default_port = https_port;
    value.remove_prefix(8);
  } else {
    return std::nullopt;  // "null" among them: a page of no site the server knows
  }
  auto out = read_host_header(value);
  if (out && !out->port) {
    out->port = default_port;
  }
  return out;
}

bool names_this_machine(std::string_view host, const MachineNames& machine) {
  if (host == "localhost" || host == "[::1]") {
    return true;
  }
  // A host that reads as IPv4 is settled in this block; the host name is not tried for it.
  if (const auto octets = read_ipv4(host)) {
    if ((*octets)[0] == 127) {
      return true;
    }
    return std::ranges::any_of(machine.addresses, [&](const platform::InterfaceAddress& address) {
      return address.ipv4 && address.octets == *octets;
    });
  }
  if (machine.host_name.empty()) {
    return false;
  }
  // Only the machine's own name is lowered here: `host` must already be lower-case, as
  // read_host_header returns it.
  const auto own = net::lower_ascii(machine.host_name);
  return host == own || host == own + ".local";
}

std::optional<net::ServerResponse> refuse_request(const net::ServerRequest& request, const MachineNames& machine,
                                                  bool websocket) {
  const auto host_value = request.header("host");
  const auto host = host_value ? read_host_header(*host_value) : std::nullopt;
  if (!host || !names_this_machine(host->host, machine)) {
    return refusal(421, "this server answers only to the addresses and names of its own machine");
  }
  const auto origin_value = request.header("origin");
  if (!websocket || !origin_value) {
    return std::nullopt;
  }
  const auto origin = read_origin(*origin_value);
  if (!origin || origin->host != host->host || origin->port != host->port.value_or(http_port)) {
    return refusal(403, "only the page this server serves may open its socket");
  }
  return std::nullopt;
}

void RefusalLog::note(const net::ServerRequest& request, const net::ServerResponse& refusal, net::SteadyTime now) {
  std::size_t unsaid = 0;
  {
    const std::lock_guard lock(mutex_);
    // Refusals at 0.0, 0.2, 0.9 and 1.0 seconds give two lines: the first, and the fourth with "2
    // more refused".
    if (last_line_ && now - *last_line_ < std::chrono::seconds(1)) {
      ++unsaid_;
      return;
    }
    last_line_ = now;
    // The count is taken out under the lock so that formatting and writing the line can happen
    // after it is released.
    unsaid = std::exchange(unsaid_, 0);
  }
  log::warn(remote_target, "remote access: refused {} from {} ({}): Host {}, Origin {}{}", shown(request.path),
            request.peer, refusal.status, shown(request.header("host")), shown(request.header("origin")),
            unsaid == 0 ? std::string() : fmt::format(" ({} more refused since the last line)", unsaid));
}

}  // namespace kestrune::remote
