// Whether a plan describes a sensible position: entries and targets add up to the whole, every price lies on
// the right side of every entry, and the targets come nearest first. The first rule that fails is the answer.
#pragma once

#include <optional>
#include <string>

#include "bt/sim/plan.hpp"

namespace kestrune::bt::sim {

// `reference_price` stands for a market entry's price. None when the plan is valid.
std::optional<std::string> validate_plan(const Plan& plan, double reference_price);

}  // namespace kestrune::bt::sim
