// The heap settings of the program: applied once at its start, and by the benchmarks, which measure it as shipped.
#pragma once

namespace kestrune::app {

// Keeps freed memory mapped for reuse instead of handing it back to the kernel after every large reply: a chart call
// that builds and frees some 30 MB would otherwise fault every one of those pages in again on the next call. Call
// before the first thread starts.
void apply_allocator_settings();

}  // namespace kestrune::app
