/*
 * Constant answers for switched-off features: a switch picks the refusal sentence, and small
 * builders make a fresh JSON document per call.
 */
#include "unbuilt/fixed_answers.hpp"

namespace kestrune::unbuilt {

std::string_view refusal_text(Feature feature) {
  switch (feature) {
    case Feature::bitunix:
      return "Bitunix trading is not part of this version of Kestrune";
    case Feature::bots:
      return "the bots are not part of this version of Kestrune";
    case Feature::discord:
      return "posting to Discord is not part of this version of Kestrune";
    case Feature::fundarb:
      return "Funding Arb is not part of this version of Kestrune";
    case Feature::control:
      return "the Control API is not part of this version of Kestrune";
  }
  // Reached only by a value outside the enumerators; without a default branch a compiler can warn
  // when a new one lacks its case.
  return {};
}

// In Boost.JSON a braced list made up of string-and-value pairs becomes an object, not an array.
boost::json::value bitunix_status_document() { return {{"configured", false}, {"available", false}}; }

boost::json::value bitunix_automation_document() {
  return {{"on", false}, {"since", 0}, {"bots", boost::json::array{}}, {"log", boost::json::array{}}};
}

boost::json::value discord_status_document() { return {{"configured", false}, {"on", false}}; }

boost::json::value control_status_document() {
  return {{"enabled", false}, {"running", false}, {"port", nullptr}, {"token", nullptr}, {"file", nullptr}};
}

// Only ts varies between calls.
boost::json::value bots_document(std::int64_t now_ms) { return {{"ts", now_ms}, {"bots", boost::json::array{}}}; }

}  // namespace kestrune::unbuilt
