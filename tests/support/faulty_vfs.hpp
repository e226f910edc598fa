// A SQLite file system that fails the Nth file operation, in the manner of SQLite's own fault tests: installed
// as the default over the real one, it passes every call through until a test arms it, then fails the call
// numbered N (and, when persistent, every call after it) with the chosen error. Calls of every connection and
// thread count, so a test arms it while only the connection under test works.
#pragma once

#include <cstdint>

namespace kestrune::testing {

struct FileFault {
  std::uint64_t fail_at = 1;  // 1: the first call after arming fails
  int error = 0;              // an SQLite result code such as SQLITE_IOERR_WRITE or SQLITE_FULL
  bool persistent = false;    // every later call fails too, as a disk that has gone
};

// Makes the faulty file system the default for connections opened from now on; once per process is enough.
void install_faulty_vfs();

// Counts calls from zero again and fails as `fault` says.
void arm_file_fault(FileFault fault);
// Stops failing; returns how many calls were made while armed.
std::uint64_t disarm_file_fault();
// Whether an armed fault has been hit since arm_file_fault.
bool file_fault_hit();

}  // namespace kestrune::testing
