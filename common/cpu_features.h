#pragma once
// The processor's instruction-set extensions that the decoders' vector routines use, asked once
// for the whole process. Each module fills its table of routines from this mask.

#include <cstdint>
#include <string>

enum CpuFeature : uint32_t {
    CPU_SSE2 = 1u << 0,
    CPU_AVX = 1u << 1,
    CPU_AVX2 = 1u << 2,
    CPU_BMI2 = 1u << 3,
    CPU_AVX512F = 1u << 4,
};

// Every extension above that this processor has (and its system saves the registers of). Asked
// on the first call only; safe to call from any thread.
uint32_t cpu_features();

// "sse2 avx ..." for the features in mask, or "none": for skipped tests and diagnostics.
std::string cpu_feature_names(uint32_t mask);
