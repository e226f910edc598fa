// The commands of features that are not part of this version: each answers one fixed refusal or one fixed
// switched-off document. Their arguments are decoded like any other command's and then dropped unread: nothing is
// stored, logged, sent or echoed (bitunix_set_keys' key and secret included).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::unbuilt {

enum class Feature { bitunix, bots, discord, fundarb, control };

std::string_view refusal_text(Feature feature);

// One body serves every refusing row of a feature; the parameters only shape the row's decoding.
template <Feature F, class... Dropped>
std::expected<void, std::string> refuse(Dropped...) {
  return std::unexpected(std::string(refusal_text(F)));
}

// Rows that accept their arguments and answer null.
template <class... Dropped>
void accept(Dropped...) {}

boost::json::value bitunix_status_document();
boost::json::value bitunix_automation_document();
boost::json::value discord_status_document();
boost::json::value control_status_document();
boost::json::value bots_document(std::int64_t now_ms);

// Adapts a document builder to a row whose parameters are dropped.
template <boost::json::value (*Document)(), class... Dropped>
boost::json::value answer(Dropped...) {
  return Document();
}

}  // namespace kestrune::unbuilt
