#pragma once
// Helpers shared by the demultiplexing tests: generated material, a block source over a file, and
// payload sinks that record what the demultiplexer hands out.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

inline std::string fixture(const std::string &rel) { return testfx::fixture_path("demux/" + rel); }

using testfx::read_file;

inline std::vector<long> read_numbers(const std::string &path)
{
    std::ifstream in(path);
    std::vector<long> v;
    long x;
    while (in >> x)
        v.push_back(x);
    return v;
}
