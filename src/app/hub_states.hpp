// The hub as command state: the whole hub for the bodies that need it, and the parts that bodies take alone.
#pragma once

#include <memory>

#include "dispatch/state_registry.hpp"

namespace kestrune::hub {
class Hub;
}

namespace kestrune::stats {
struct StatsParts;
}

namespace kestrune::app {

// Each part shares the hub's ownership; a null hub registers null parts.
void manage_hub(dispatch::StateRegistry& states, const std::shared_ptr<hub::Hub>& hub);

// The parts of the hub the statistics read; the hub must not be null.
std::shared_ptr<stats::StatsParts> stats_parts(const std::shared_ptr<hub::Hub>& hub);

}  // namespace kestrune::app
