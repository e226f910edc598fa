// Failure lists of a download with the CoinGecko ones left out: a pack case stores its other series even when
// CoinGecko could not be asked.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bt {

// The texts that do not begin with the exact bytes "CoinGecko", in the order given; they refer into `texts`.
std::vector<std::string_view> non_coingecko_errors(std::span<const std::string> texts);

}  // namespace kestrune::bt
