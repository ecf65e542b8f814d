/*
 * Asks the processor once which vector extensions it has, and turns a feature mask into readable
 * names.
 */
#include "common/cpu_features.h"

namespace {

uint32_t ask_processor()
{
    uint32_t f = 0;
#if QUONDREL_X86_SIMD
    // Prepares the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        f |= CPU_SSE2;
    if (__builtin_cpu_supports("avx"))
        f |= CPU_AVX;
    if (__builtin_cpu_supports("avx2"))
        f |= CPU_AVX2;
    if (__builtin_cpu_supports("bmi2"))
        f |= CPU_BMI2;
    if (__builtin_cpu_supports("avx512f"))
        f |= CPU_AVX512F;
#endif
    return f;
}

}  // namespace

uint32_t cpu_features()
{
    // A function-local static, so the processor is asked on the first call only.
    static const uint32_t features = ask_processor();
    return features;
}

std::string cpu_feature_names(uint32_t mask)
{
    std::string text;
    // Index i names bit i of CpuFeature; higher bits are ignored.
    static const char *const names[] = {"sse2", "avx", "avx2", "bmi2", "avx512f"};
    for (int i = 0; i < 5; ++i)
        if (mask & (1u << i))
            text += (text.empty() ? "" : " ") + std::string(names[i]);
    if (text.empty())
        text = "none";
    return text;
}
