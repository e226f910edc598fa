// What a feed's source last reported, as the settings commands show it: {ok, note}.
#pragma once

#include <string>

namespace kestrune::feeds {

struct SourceStatus {
  bool ok = false;
  std::string note;  // empty when there is nothing to say
  bool operator==(const SourceStatus&) const = default;
};

}  // namespace kestrune::feeds
