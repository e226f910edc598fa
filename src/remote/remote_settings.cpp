/*
 * Turns the stored JSON text into settings and back. The reader takes each member on its own, so
 * one bad member costs only its own default and leaves the others as they were stored. For a text
 * that is present, the reader and the problem check judge the token by the same test, so a problem
 * is reported exactly when the code gets replaced. Reading writes nothing: a new code lasts only
 * if the caller stores the text built from the result.
 */
#include "remote/remote_settings.hpp"

#include <boost/json/parse.hpp>

#include "remote/access_code.hpp"
#include "types/json_write.hpp"

namespace kestrune::remote {
namespace {

const boost::json::value* member(const boost::json::value& stored, std::string_view key) {
  const auto* object = stored.if_object();
  return object ? object->if_contains(key) : nullptr;
}

std::optional<bool> stored_bool(const boost::json::value& stored, std::string_view key) {
  const auto* found = member(stored, key);
  return found && found->is_bool() ? std::optional(found->get_bool()) : std::nullopt;
}

std::optional<std::uint16_t> stored_port(const boost::json::value& stored) {
  const auto* found = member(stored, "port");
  if (!found) {
    return std::nullopt;
  }
  // The -1 stands for whatever is no whole number in reach: 8787.0 parses as a double and keeps
  // it, so it fails the range check just as 1023 does, while 1024 passes.
  std::int64_t port = -1;
  if (found->is_int64()) {
    port = found->get_int64();
  } else if (found->is_uint64() && found->get_uint64() <= UINT16_MAX) {
    port = static_cast<std::int64_t>(found->get_uint64());
  }
  if (port < min_remote_port || port > UINT16_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace

RemoteSettings read_stored_settings(std::optional<std::string_view> stored) {
  boost::json::value parsed;
  if (stored) {
    boost::system::error_code ec;
    parsed = boost::json::parse(*stored, ec);
    if (ec) {
      // Null has no members, so each lookup below falls to its default.
      parsed = nullptr;
    }
  }
  RemoteSettings settings;
  const auto* token = member(parsed, "token");
  if (token && token->is_string() && token->get_string().size() >= min_access_code_bytes) {
    settings.token = std::string(token->get_string());
  } else {
    settings.token = new_access_token();
  }
  settings.enabled = stored_bool(parsed, "enabled").value_or(false);
  settings.port = stored_port(parsed).value_or(default_remote_port);
  settings.tailscale_only = stored_bool(parsed, "tailscale_only").value_or(false);
  return settings;
}

std::optional<std::string> stored_code_problem(std::optional<std::string_view> stored) {
  if (!stored) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  const auto parsed = boost::json::parse(*stored, ec);
  if (ec) {
    return "not JSON";
  }
  if (!parsed.is_object()) {
    return "not an object";
  }
  const auto* token = member(parsed, "token");
  if (!token || !token->is_string() || token->get_string().size() < min_access_code_bytes) {
    return "no usable access code";
  }
  return std::nullopt;
}

std::string stored_settings_text(const RemoteSettings& settings) {
  types::JsonText out;
  out.begin_object()
      .key("enabled").boolean(settings.enabled)
      .key("port").u64(settings.port)
      .key("tailscale_only").boolean(settings.tailscale_only)
      .key("token").str(settings.token)
      .end_object();
  return out.take();
}

}  // namespace kestrune::remote
