#pragma once
// Every decoder module (MPEG video, AC-3, the picture conversions, the resampler) calls its vector
// routines through a table of its own, filled at start-up from the processor's features
// (common/cpu_features.h). This refills them all at once.

#include <cstdint>

// Refills every module's table for the features in `features` that the processor has: 0 gives
// the scalar twins everywhere, cpu_features() the tables of the start. For tests and comparisons
// (the benchmark's --scalar); never while decoding runs on another thread.
void dvdsource_routines_fill(uint32_t features);
