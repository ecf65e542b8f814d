/*
 * Provides the block copy behind mem_copy_hook, which starts out pointing at mem_copy;
 * mem_copy_install points it back there.
 */
#include "dvdsource/host.h"

#include <cstdint>
#include <cstring>

MemCopyFn mem_copy_hook = mem_copy;

void *mem_copy(void *dst, const void *src, size_t count)
{
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    // With count 10 the first two bytes go singly, then words at offsets 2 and 6.
    const size_t head = count % 4;
    for (size_t i = 0; i < head; ++i)
        d[i] = s[i];
    for (size_t i = head; i < count; i += 4) {
        uint32_t word;  // through memcpy: the blocks need not be 4-byte aligned
        std::memcpy(&word, s + i, 4);
        std::memcpy(d + i, &word, 4);
    }
    return dst;
}

void mem_copy_install() { mem_copy_hook = mem_copy; }
