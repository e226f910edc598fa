// The recorder status the commands show: the shared lock in the database, whoever holds it, and the last
// cycle's outcome. It is not this process's task: another instance's fresh lock shows as running.
#pragma once

#include "bt/recorder/cycle_records.hpp"

namespace kestrune::types {
class Clock;
}  // namespace kestrune::types

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

// Never fails: unreadable rows count as absent. The threshold is the stored configuration's, else that of the
// default interval. Progress stays absent.
RecorderStatus recorder_status(db::Connection& conn, const types::Clock& wall);

}  // namespace kestrune::bt
