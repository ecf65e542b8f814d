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

inline std::string fixture(const std::string &rel)
{
    const char *dir = std::getenv("QUONDREL_FIXTURES");
    return std::string(dir ? dir : "") + "/demux/" + rel;
}

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<long> read_numbers(const std::string &path)
{
    std::ifstream in(path);
    std::vector<long> v;
    long x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// Skips the test when the generated material is not there.
#define REQUIRE_FIXTURE(path)                                                                     \
    do {                                                                                           \
        if (!std::ifstream(path).good())                                                           \
            GTEST_SKIP() << "no generated material at " << (path);                                \
    } while (0)
