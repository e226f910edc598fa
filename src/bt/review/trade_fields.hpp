// The review's figures derived from a stored plan, trade log and session context: the planned geometry and the
// trader's interventions. Stored JSON of any shape gives defaults, never an error.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/json/fwd.hpp>

namespace kestrune::bt {

struct PlanGeometry {
  std::optional<double> planned_rr1;          // to the first target
  std::optional<double> planned_rr_weighted;  // over every target by its share
  std::optional<double> stop_pct;             // of the entry price
  bool operator==(const PlanGeometry&) const = default;
};

struct Interventions {
  std::uint64_t manual_closes = 0;
  std::uint64_t sl_moves = 0;
  bool operator==(const Interventions&) const = default;
};

// The context's numeric "last_close", the reference of a market entry.
std::optional<double> context_last_close(const std::optional<boost::json::value>& context);
// The entry is the plan's entry1 price, else the last close; none of the three without a usable entry and stop.
PlanGeometry plan_geometry(const boost::json::value& plan, std::optional<double> last_close);
// Log texts beginning "Manual close", and those beginning "SL move to" that end "requested".
Interventions count_interventions(const boost::json::value& events);

}  // namespace kestrune::bt
