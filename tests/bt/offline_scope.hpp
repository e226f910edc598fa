// Turns the trainer's offline switch on for one test and off after it, also when the test fails midway, so the
// cases after it in the same process fetch again.
#pragma once

#include "bt/offline.hpp"

namespace kestrune::bt {

struct OfflineScope {
  OfflineScope() { set_offline(true); }
  ~OfflineScope() { set_offline(false); }
  OfflineScope(const OfflineScope&) = delete;
  OfflineScope& operator=(const OfflineScope&) = delete;
};

}  // namespace kestrune::bt
