// What a decision keeps of the market it was taken in: the bars before it and, for a small cap on Binance, the
// market record, the data card and the note of every value, so the review can show that market later.
#pragma once

#include <cstdint>

#include <boost/json/object.hpp>

#include "bt/sim/plan.hpp"
#include "bt/state/session.hpp"

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

// Bars per context: at most this many slots, ending with the one that holds the cursor.
inline constexpr std::int64_t context_bar_slots = 120;

// The caller holds the connection's lock. A failed read leaves its keys out or empty, so it cannot fail.
boost::json::object build_case_context(db::Connection& conn, const Session& session, sim::Tf tf, std::int64_t cursor);

}  // namespace kestrune::bt
