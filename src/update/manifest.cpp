/*
 * Turns the manifest's JSON into a Release, or into an error that names the first thing found
 * wrong. Members it does not look up are ignored. The version and the signature are only required
 * to be text here; the code that uses them checks their form.
 */
#include "update/manifest.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace kestrune::update {
namespace {

// Null stands for both a missing member and one that is not a string. The pointer leads into the
// parsed document and is valid only as long as that lives.
const boost::json::string* text_member(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value ? value->if_string() : nullptr;
}

}  // namespace

std::expected<Release, std::string> read_manifest(std::string_view text) {
  boost::system::error_code ec;
  const auto document = boost::json::parse(text, ec);
  if (ec) {
    return std::unexpected(fmt::format("the update manifest is not JSON: {}", ec.message()));
  }
  const auto* root = document.if_object();
  if (!root) {
    return std::unexpected("the update manifest is not a JSON object");
  }
  const auto* version = text_member(*root, "version");
  if (!version) {
    return std::unexpected("the update manifest has no text \"version\"");
  }
  Release release{.version = std::string(*version)};
  // A missing "notes" and a null one both mean no notes; a number or an object there is an error.
  if (const auto* notes = root->if_contains("notes"); notes && !notes->is_null()) {
    if (!notes->is_string()) {
      return std::unexpected("the update manifest's \"notes\" is not text");
    }
    release.notes = std::string(notes->get_string());
  }
  const auto* platforms = root->if_contains("platforms");
  // A missing "platforms", one that is not an object and a missing entry all end as null, so they
  // share the one message below.
  const auto* entry_value = platforms && platforms->is_object() ? platforms->get_object().if_contains(platform_key)
                                                                : nullptr;
  const auto* entry = entry_value ? entry_value->if_object() : nullptr;
  if (!entry) {
    return std::unexpected(fmt::format("the update manifest has no \"platforms\" entry for {}", platform_key));
  }
  const auto* url = text_member(*entry, "url");
  const auto* signature = text_member(*entry, "signature");
  if (!url || !signature) {
    return std::unexpected(fmt::format("the update manifest's {} entry needs a text \"url\" and \"signature\"",
                                       platform_key));
  }
  const auto address = boost::urls::parse_absolute_uri(std::string_view(*url));
  if (!address || address->scheme_id() != boost::urls::scheme::https || address->encoded_host().empty()) {
    return std::unexpected(fmt::format("the update package address '{}' is not an https address", *url));
  }
  release.url = std::string(*url);
  release.signature = std::string(*signature);
  return release;
}

}  // namespace kestrune::update
