/*
 * Holds the process-wide overrides for outgoing connections and parses their JSON file. The first
 * access through state() loads them from the file the environment variable names. Readers get a
 * shared pointer to an immutable set and the setter swaps in a whole new one, so a set already
 * handed out does not change under its reader.
 */
#include "net/net_overrides.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "net/log_target.hpp"

namespace kestrune::net {
namespace {

constexpr auto overrides_variable = "KESTRUNE_NET_OVERRIDES";

std::expected<std::string, std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected(fmt::format("cannot open '{}'", file.string()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at the last colon, so "::1:443" gives host "::1" and port 443. The port must be digits to
// the end of the text: "443x", "0" and "65536", which overflows 16 bits, all give nullopt.
std::optional<HostPort> parse_host_port(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return std::nullopt;
  }
  std::uint16_t port = 0;
  const auto digits = text.substr(colon + 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size() || port == 0) {
    return std::nullopt;
  }
  return HostPort{std::string(text.substr(0, colon)), port};
}

// An unset or empty variable gives the empty set; so does a file that fails to load, after its
// error is logged.
std::shared_ptr<const NetOverrides> overrides_from_environment() {
  const char* file = std::getenv(overrides_variable);
  if (file == nullptr || *file == '\0') {
    return std::make_shared<const NetOverrides>();
  }
  auto overrides = read_net_overrides_file(file);
  if (!overrides) {
    log::error(net_target, "{} {}: {}", overrides_variable, file, overrides.error());
    return std::make_shared<const NetOverrides>();
  }
  return std::make_shared<const NetOverrides>(std::move(*overrides));
}

struct OverrideState {
  std::once_flag from_environment;
  std::atomic<std::shared_ptr<const NetOverrides>> current;
};

OverrideState& state() {
  static OverrideState instance;
  // Concurrent first callers wait here until the value is stored, so current is never null for a
  // caller of state().
  std::call_once(instance.from_environment, [] { instance.current.store(overrides_from_environment()); });
  return instance;
}

}  // namespace

std::expected<NetOverrides, std::string> read_net_overrides_file(const std::filesystem::path& file) {
  auto text = read_text(file);
  if (!text) {
    return std::unexpected(text.error());
  }
  boost::system::error_code ec;
  const auto doc = boost::json::parse(*text, ec);
  if (ec || !doc.is_object()) {
    return std::unexpected(fmt::format("'{}' is not a JSON object", file.string()));
  }
  NetOverrides overrides;
  const auto& root = doc.get_object();
  if (const auto* map = root.if_contains("connect_to")) {
    if (!map->is_object()) {
      return std::unexpected("connect_to is not an object of \"host:port\": \"ip:port\"");
    }
    // One bad entry on either side rejects the whole file rather than being dropped from the map.
    for (const auto& [from, to] : map->get_object()) {
      if (!parse_host_port(from) || !to.is_string() || !parse_host_port(to.get_string())) {
        return std::unexpected(fmt::format("connect_to entry '{}' is not \"host:port\": \"ip:port\"",
                                           std::string_view(from)));
      }
      overrides.connect_to.emplace(std::string(from), std::string(to.get_string()));
    }
  }
  if (const auto* ca = root.if_contains("ca_file")) {
    if (!ca->is_string()) {
      return std::unexpected("ca_file is not a string");
    }
    // The file names a path, but the set keeps the PEM text itself; a relative path resolves
    // against the working directory.
    auto pem = read_text(std::string_view(ca->get_string()));
    if (!pem) {
      return std::unexpected(fmt::format("ca_file: {}", pem.error()));
    }
    overrides.extra_ca_pem = std::move(*pem);
  }
  if (const auto* refuse = root.if_contains("refuse_unmapped")) {
    if (!refuse->is_bool()) {
      return std::unexpected("refuse_unmapped is not a boolean");
    }
    overrides.refuse_unmapped = refuse->get_bool();
  }
  return overrides;
}

std::shared_ptr<const NetOverrides> current_net_overrides() {
  return state().current.load();
}

// Going through state() makes the environment load happen before this store, so it cannot later
// overwrite what was set.
void set_net_overrides(NetOverrides overrides) {
  state().current.store(std::make_shared<const NetOverrides>(std::move(overrides)));
}

// The key must match exactly as "host:port", such as "api.bybit.com:443". An unmapped address
// gives nullopt whatever refuse_unmapped says, so applying that flag is left to the caller.
std::optional<HostPort> connect_override(const NetOverrides& overrides, std::string_view host, std::uint16_t port) {
  if (overrides.connect_to.empty()) {
    return std::nullopt;
  }
  const auto found = overrides.connect_to.find(fmt::format("{}:{}", host, port));
  if (found == overrides.connect_to.end()) {
    return std::nullopt;
  }
  return parse_host_port(found->second);
}

}  // namespace kestrune::net
