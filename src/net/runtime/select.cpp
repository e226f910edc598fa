/*
 * Draws the branch that a select() turn polls first; `count` must be nonzero, since count - 1
 * would wrap.
 */
#include "net/runtime/select.hpp"

#include <random>

namespace kestrune::net::detail {

std::size_t random_branch(std::size_t count) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace kestrune::net::detail
