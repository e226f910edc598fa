// The "arg" member of a push on the venues that subscribe with {"args":[...],"op":"subscribe"} (OKX,
// Bitget): which channel and instrument the push is of.
// Included by .cpp files only: it brings in simdjson.
#pragma once

#include <string>
#include <string_view>

#include <simdjson.h>

namespace kestrune::adapters {

// Whether "channel" is exactly `channel`, and "instId" (empty when it is no text); an "arg" that is no object
// has neither. False only when the object is not well-formed JSON.
bool read_push_arg(simdjson::ondemand::value arg, std::string_view channel, bool& on_channel, std::string& inst_id);

}  // namespace kestrune::adapters
