#pragma once
// The processor's instruction-set extensions that the decoders' vector routines use, asked once
// for the whole process, and how a source says which of its code is x86 vector code. Each module
// fills its table of routines from the mask.

#include <cstdint>
#include <string>

// Whether this build compiles the x86 vector routines: an x86 target whose baseline has SSE2
// (every x86-64 build). Every vector routine, and every choice of one, sits under `#if
// QUONDREL_X86_SIMD`; the intrinsics of every extension are declared then. The SSE2 forms need
// nothing more. A form for a wider extension is compiled one function at a time for it (the
// QUONDREL_TARGET_ attributes) and reached only through a routine table filled for a processor
// that has it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define QUONDREL_X86_SIMD 1
#include <immintrin.h>
#define QUONDREL_TARGET_AVX [[gnu::target("avx")]]
#define QUONDREL_TARGET_AVX2 [[gnu::target("avx2")]]
#define QUONDREL_TARGET_BMI2 [[gnu::target("bmi2")]]
#define QUONDREL_TARGET_AVX512F [[gnu::target("avx512f")]]
#else
#define QUONDREL_X86_SIMD 0
#endif

enum CpuFeature : uint32_t {
    CPU_SSE2 = 1u << 0,
    CPU_AVX = 1u << 1,
    CPU_AVX2 = 1u << 2,
    CPU_BMI2 = 1u << 3,
    CPU_AVX512F = 1u << 4,
};

// Every extension above that this processor has (and its system saves the registers of); none
// where the build has no vector routines. Asked on the first call only; safe to call from any
// thread.
uint32_t cpu_features();

// "sse2 avx ..." for the features in mask, or "none": for skipped tests and diagnostics.
std::string cpu_feature_names(uint32_t mask);
