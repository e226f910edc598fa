// DefiLlama's emissions dataset as the fakes serve it, around the time of the ask: Ethereum (ETH, on the fake
// Binance futures) with two unlocks to come and two past ones, and Arbitrum (ARB, on no fake market) with one
// to come, each a cliff of named recipients.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "venue_fake.hpp"

namespace kestrune::e2e {

inline constexpr std::string_view defillama_datasets_host = "defillama-datasets.llama.fi";

// The body of a dataset ask; none for a path the fake does not know.
std::optional<std::string> defillama_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
