// Feeds the coverage of GCC's -fsanitize-coverage=trace-pc into AFL++'s edge map, as AFL's own compiler
// instrumentation does: one callback per basic block, the edge being the pair of the last two blocks. Linked
// (without that flag itself) with AFL++'s runtime, which maps the shared edge map and runs the fork server.
#include <cstdint>

extern "C" {

extern std::uint8_t* __afl_area_ptr;
extern std::uint32_t __afl_map_size;

thread_local std::uintptr_t previous_block = 0;

void __sanitizer_cov_trace_pc() {
  auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  block = (block >> 4) ^ (block << 8);
  block &= __afl_map_size - 1;
  __afl_area_ptr[block ^ previous_block]++;
  previous_block = block >> 1;
}

}  // extern "C"
