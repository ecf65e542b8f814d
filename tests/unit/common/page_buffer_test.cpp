// The large buffer that maps its pages ahead of a fill: mapping keeps what the pages hold, covers
// the range asked for, and a size whose rounding up would wrap gives an empty buffer rather than a
// short one.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "common/page_buffer.h"

namespace {

// Resident pages of [from, to) of the buffer, by the system's own count.
size_t resident_pages(const PageBuffer &b, size_t from, size_t to)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((to - from + page - 1) / page);
    if (mincore(b.data() + from, to - from, in.data()) != 0)
        return 0;
    size_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}

}  // namespace

TEST(PageBuffer, MappingAheadCoversTheRangeAndKeepsWhatItHolds)
{
    constexpr size_t kMiB = size_t{1} << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    PageBuffer b(10 * kMiB + 2048);
    ASSERT_NE(b.data(), nullptr);
    ASSERT_EQ(b.size(), 10 * kMiB + 2048);
    for (size_t i = 0; i < 100; ++i) {
        b.data()[i] = static_cast<uint8_t>(i + 1);
        b.data()[5 * kMiB + i] = static_cast<uint8_t>(200 - i);
    }
    b.map_ahead(3 * kMiB + 100);
    EXPECT_EQ(resident_pages(b, 0, 3 * kMiB), 3 * kMiB / page);
    // A second, longer range maps on from where the first ended, up to the buffer's end.
    b.map_ahead(64 * kMiB);
    EXPECT_EQ(resident_pages(b, 0, 10 * kMiB), 10 * kMiB / page);
    for (size_t i = 0; i < 100; ++i) {
        ASSERT_EQ(b.data()[i], i + 1) << i;
        ASSERT_EQ(b.data()[5 * kMiB + i], 200 - i) << i;
        ASSERT_EQ(b.data()[3 * kMiB + i], 0) << i;
    }
    b.data()[b.size() - 1] = 7;  // the last byte is the buffer's too
    EXPECT_EQ(b.data()[b.size() - 1], 7);
}

TEST(PageBuffer, SizesThatCannotBeHadGiveAnEmptyBuffer)
{
    for (size_t bytes : {size_t{0}, SIZE_MAX - 5}) {
        PageBuffer b(bytes);
        EXPECT_EQ(b.data(), nullptr) << bytes;
        EXPECT_EQ(b.size(), 0u) << bytes;
        b.map_ahead(4096);  // nothing to map, and no harm done
    }
}
