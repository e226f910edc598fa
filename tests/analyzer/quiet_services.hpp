// What a run reads beyond Binance, all empty: no unlocks, no stored market caps, no on-chain alerts.
#pragma once

#include <filesystem>
#include <memory>

#include "analyzer/run_task.hpp"

namespace kestrune::analyzer::testing {

inline RunServices quiet_services(std::shared_ptr<limits::Limiter> limiter, std::filesystem::path folder) {
  return RunServices{
      .limiter = std::move(limiter),
      .unlocks = [] { return boost::json::value{{"updated", 0}, {"items", boost::json::array{}}}; },
      .market_caps = [] { return std::optional<std::string>(); },
      .onchain = {.range = [](const std::string&, std::int64_t, std::int64_t) { return std::vector<std::string>{}; },
                  .count = [](std::int64_t, std::int64_t) -> std::int64_t { return 0; }},
      .folder = std::move(folder)};
}

}  // namespace kestrune::analyzer::testing
