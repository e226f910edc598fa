// The ratios a market record derives from its raw values, its leverage-stress score from six indicators, and the
// real spacing of funding settlements. Pure computations: no input or output, no failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bt/data.hpp"

namespace kestrune::bt {

// Fills the derived fields whose inputs are present; any other keeps what it held.
void fill_derived_ratios(Data& data);

struct StressComponent {
  std::string_view name;
  bool used = false;
  double max = 0;
  double points = 0;     // 0 when not used
  std::string_view why;  // why it is not used; one used component has a note

  bool operator==(const StressComponent&) const = default;
};

inline constexpr std::size_t stress_component_count = 6;

struct StressScore {
  std::optional<std::int64_t> score;  // only with every component used
  std::optional<std::string> label;
  std::size_t used = 0;
  std::size_t total = stress_component_count;
  std::vector<StressComponent> components;

  std::string to_json() const;  // keys in the order declared
  bool operator==(const StressScore&) const = default;
};

// Scores the record and writes its composite fields: the score and label when all six are used, else how many.
StressScore stress_score(Data& data);

struct FundingIntervals {
  double current_hours = 0;     // of the interval that ends at the last settlement
  std::vector<double> factors;  // per settlement: 8 over its interval in hours
  bool operator==(const FundingIntervals&) const = default;
};

// From ascending settlement times; none below two.
std::optional<FundingIntervals> funding_intervals(std::span<const std::int64_t> times);

}  // namespace kestrune::bt
