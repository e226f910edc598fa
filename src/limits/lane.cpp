/*
 * Names the lanes, reads the lane carried by the current task and gives the share of a bucket each
 * lane leaves free. A task outside every scope has no lane in scoped() and is live in current().
 */
#include "limits/lane.hpp"

namespace kestrune::limits {

std::string_view Lane::name() const {
  switch (id_) {
    case Id::foreground: return "foreground";
    case Id::user: return "user";
    case Id::live: return "live";
    case Id::backfill: return "backfill";
    case Id::heal: return "heal";
    case Id::scan: return "scan";
  }
  return "live";
}

boost::asio::awaitable<Lane> Lane::current() { co_return (co_await scoped()).value_or(Lane::live); }

boost::asio::awaitable<std::optional<Lane>> Lane::scoped() { co_return co_await detail::current_lane.get(); }

// A larger share means the lane stops earlier: of 600 tokens, user leaves 60, backfill and heal
// 120, and scan 150.
double Lane::reserve_share() const {
  switch (id_) {
    case Id::foreground:
    case Id::live: return 0.0;
    case Id::user: return 0.1;
    case Id::backfill:
    case Id::heal: return 0.2;
    case Id::scan: return 0.25;
  }
  return 0.0;
}

}  // namespace kestrune::limits
