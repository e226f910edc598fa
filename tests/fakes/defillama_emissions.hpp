// DefiLlama's emissions dataset as the fake serves it: items of every shape the reader meets, around a time.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::fakes {

// Three cliff unlocks of two protocols within the download's window ("arbitrum" twice, one of them given as
// event-list text, and "optimism"), beside items and events that give none: a blank symbol, an empty slug, an
// event list that is a number, a past event beyond 400 days, one without cliff allocations, amounts of 0.
std::string defillama_emissions(std::int64_t now_ms);

}  // namespace kestrune::fakes
