#include "app/allocator.hpp"

#include <malloc.h>

namespace kestrune::app {
namespace {

constexpr int mib = 1 << 20;
// Blocks below this come from the heap and are reused when freed; glibc allows at most 32 MiB here. A footprint
// reply of three days of one-minute bars takes some 15 MB.
constexpr int mmap_threshold_bytes = 32 * mib;
// Free memory at the top of a heap is given back only beyond this, and the heap grows by this much more than asked.
constexpr int trim_threshold_bytes = 128 * mib;
constexpr int top_pad_bytes = 16 * mib;
// Each heap may keep up to the trim threshold free: a few of them bound what the program holds unused.
constexpr int arenas = 8;

}  // namespace

void apply_allocator_settings() {
  mallopt(M_MMAP_THRESHOLD, mmap_threshold_bytes);
  mallopt(M_TRIM_THRESHOLD, trim_threshold_bytes);
  mallopt(M_TOP_PAD, top_pad_bytes);
  mallopt(M_ARENA_MAX, arenas);
}

}  // namespace kestrune::app
