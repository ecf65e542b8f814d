#include "common/page_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPage = 4096;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and nothing changes
#endif

}  // namespace

void PageBuffer::Free::operator()(uint8_t *p) const { std::free(p); }

PageBuffer::PageBuffer(size_t bytes)
{
    if (bytes == 0)
        return;
    // Aligned to a huge page and rounded up to whole ones; what lies past `bytes` is never touched,
    // so it takes address space only.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < bytes)
        return;
    data_.reset(static_cast<uint8_t *>(std::aligned_alloc(kHugePage, rounded)));
    if (!data_)
        return;
    size_ = bytes;
    // Only the huge pages wholly inside the buffer: the part past them keeps small pages, so that a
    // write just past a whole number of megabytes does not take in 2 MiB.
    if (const size_t whole = bytes / kHugePage * kHugePage)
        madvise(data_.get(), whole, MADV_HUGEPAGE);
}

void PageBuffer::map_ahead(size_t bytes)
{
    bytes = std::min(bytes, size_);
    // Whole pages inside the buffer only; a page it shares with other memory is mapped by its use.
    const size_t from = (mapped_ + kPage - 1) / kPage * kPage;
    const size_t to = bytes / kPage * kPage;
    if (to <= from)
        return;
    mapped_ = std::max(mapped_, to);
    madvise(data_.get() + from, to - from, MADV_POPULATE_WRITE);
}
