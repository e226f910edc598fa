// The middle of a list of numbers, as the review's figures take it.
#pragma once

#include <optional>
#include <span>

namespace kestrune::bt {

// None for no values; otherwise the middle value of a sorted copy, or the mean of the two middle ones. NaN values
// are left out, since they have no place in an order.
std::optional<double> median(std::span<const double> values);

}  // namespace kestrune::bt
