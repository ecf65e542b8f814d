// Streams that once made the decoder write outside its planes (found by fuzzing): field pictures
// in a sequence of odd macroblock height, and predictions placed where the planes have no room.
// Under the sanitizer build any stray read or write fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/stream/picture_sink.h"

namespace {

TEST(DamagedStreams, FoundByFuzzingDecodeWithoutStrayAccess)
{
    const std::filesystem::path dir = std::filesystem::path(QUONDREL_SOURCE_DIR) / "tests/unit/dvdsource/mpeg2/damaged";
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
        mpeg2_reset();
        session_status = 0;
        mpeg2_set_input_memory(data.data(), data.size());
        mpeg2_decode_stream(64);
        mpeg2_reset();
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
