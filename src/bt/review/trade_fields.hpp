// The review's figures derived from a stored plan, trade log and session context: the planned geometry and the
// trader's interventions. Stored JSON of any shape gives defaults, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/fwd.hpp>

namespace kestrune::bt {

// What the review reads straight from the plan: a plan that is not an object is a market entry with nothing else.
struct PlanTraits {
  std::string note;
  bool entry_market = true;  // entry1 has no price, or a null one
  bool be = false;           // "be_after_tp1"
  std::uint64_t n_tps = 0;   // elements of "tps", valid or not
  bool operator==(const PlanTraits&) const = default;
};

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

PlanTraits plan_traits(const boost::json::value& plan);
// The context's numeric "last_close", the reference of a market entry.
std::optional<double> context_last_close(const std::optional<boost::json::value>& context);
// The entry is the plan's entry1 price, else the last close; none of the three without a usable entry and stop.
PlanGeometry plan_geometry(const boost::json::value& plan, std::optional<double> last_close);
// Log texts beginning "Manual close", and those beginning "SL move to" that end "requested".
Interventions count_interventions(const boost::json::value& events);

}  // namespace kestrune::bt
