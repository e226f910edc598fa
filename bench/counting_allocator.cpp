/*
 * Replaces the program's global new and delete so that heap requests can be counted while a
 * benchmark runs. The operators forward to two helpers, which bump a shared atomic counter when
 * the flag is on and then take memory from the C heap. An AllocationCount object turns that flag
 * on and off for every thread.
 */
#include "counting_allocator.hpp"

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestrune::bench {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> counted{0};

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
  // one byte.
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (counting.load(std::memory_order_relaxed)) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment, as C11 aligned_alloc required: 100 bytes at
  // 64 become 128.
  if (void* block = std::aligned_alloc(align, (size + align - 1) / align * align)) {
    return block;
  }
  throw std::bad_alloc();
}

}  // namespace

AllocationCount::AllocationCount() {
  // Zeroed before the flag goes up, so no newly counted allocation is wiped.
  counted.store(0);
  counting.store(true);
}

AllocationCount::~AllocationCount() { counting.store(false); }

std::uint64_t AllocationCount::allocations() const { return counted.load(); }

// The total runs from process start, so measuring a stretch takes the difference of two calls.
std::uint64_t voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_nvcsw);
}

}  // namespace kestrune::bench

void* operator new(std::size_t size) { return kestrune::bench::allocate(size); }
void* operator new[](std::size_t size) { return kestrune::bench::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return kestrune::bench::allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return kestrune::bench::allocate_aligned(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
// free also accepts aligned_alloc blocks, so size and alignment go unused.
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
