// Counts the heap allocations of the whole process while a benchmark asks it to, so a benchmark can report
// allocations per item of its measured loop. Off, it costs one relaxed load per allocation.
#pragma once

#include <cstdint>

namespace kestrune::bench {

class AllocationCount {
public:
  // Starts counting from zero; one count at a time.
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  std::uint64_t allocations() const;
};

// Times the process's threads gave up the processor to wait (voluntary context switches): each one is a
// wait that some other thread's wake later ended.
std::uint64_t voluntary_switches();

}  // namespace kestrune::bench
