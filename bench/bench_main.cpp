// The benchmarks run with the heap settings the program applies at its start.
#include <benchmark/benchmark.h>

#include "app/allocator.hpp"

int main(int argc, char** argv) {
  kestrune::app::apply_allocator_settings();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
