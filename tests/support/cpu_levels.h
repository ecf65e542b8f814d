#pragma once
// The processor feature sets the decoders' routine tables are filled for, for tests that walk
// them, and the skip of a test whose set the processor lacks.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "common/cpu_features.h"

struct CpuLevel {
    const char *name;
    uint32_t features;
};

inline void PrintTo(const CpuLevel &level, std::ostream *os) { *os << level.name; }

// Names the instances of a test over CpuLevel parameters after their level.
inline std::string cpu_level_name(const testing::TestParamInfo<CpuLevel> &info) { return info.param.name; }

// Skips the running test, naming what is missing, unless the processor has every feature in
// `needed`.
#define SKIP_UNLESS_CPU_HAS(needed)                                                                          \
    do {                                                                                                     \
        const uint32_t missing_features = (needed) & ~cpu_features();                                        \
        if (missing_features)                                                                                \
            GTEST_SKIP() << "this processor lacks " << cpu_feature_names(missing_features);                  \
    } while (0)
