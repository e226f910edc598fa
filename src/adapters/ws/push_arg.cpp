/*
 * Walks the members of a push's "arg" once and reports through its two out parameters whether the
 * channel matches and which instrument is named.
 */
#include "adapters/ws/push_arg.hpp"

#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"

namespace kestrune::adapters {

bool read_push_arg(simdjson::ondemand::value arg, std::string_view channel, bool& on_channel, std::string& inst_id) {
  // Both results are reset first, so a reused inst_id never carries over when "arg" is no object
  // or lacks the member.
  on_channel = false;
  inst_id.clear();
  simdjson::ondemand::object object;
  if (arg.get_object().get(object) != simdjson::SUCCESS) {
    return true;
  }
  return for_each_member(object, [&](simdjson::ondemand::raw_json_string key, simdjson::ondemand::value member) {
    if (key == "channel") {
      on_channel = ondemand_text(member) == channel;
    } else if (key == "instId") {
      inst_id.assign(ondemand_text(member).value_or(std::string_view{}));
    }
    return true;
  });
}

}  // namespace kestrune::adapters
