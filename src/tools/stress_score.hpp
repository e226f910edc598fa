// The leverage stress of a coin from 0 to 100 with its plain label: how crowded and stretched its derivatives
// positioning is, from the components that are known.
#pragma once

#include <string_view>

#include "tools/coin_metrics.hpp"

namespace kestrune::tools {

struct StressScore {
  double score = 0;  // whole
  std::string_view label;
};

// The crowd divergence always counts, so every record gets a score (0 when nothing else is known).
StressScore stress_score(const CoinMetrics& record);
// "Extreme — crowded & stretched" from 75, "Elevated — watch closely" from 50, "Moderate" from 25, else
// "Calm — low leverage stress".
std::string_view stress_label(double score);

}  // namespace kestrune::tools
