#pragma once
// A buffer of many megabytes that is filled soon after it is allocated, such as a title's read
// buffer. Mapping its pages one fault at a time, as the first copies into it reach them, costs
// more processor time than the copies themselves; so its owner maps a range in one call before
// filling it, and where the system grants them the pages are of 2 MiB.

#include <cstddef>
#include <cstdint>
#include <memory>

class PageBuffer
{
public:
    PageBuffer() = default;
    // `bytes` of memory, or an empty buffer (data() null) when there is not so much.
    explicit PageBuffer(size_t bytes);

    uint8_t *data() const { return data_.get(); }
    size_t size() const { return size_; }
    // Maps the pages of the first `bytes` that an earlier call has not mapped, in one call to the
    // system; what they hold is left as it is. Pages the system will not map ahead are mapped by
    // their first use, as before.
    void map_ahead(size_t bytes);

private:
    struct Free {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
    size_t mapped_ = 0;  // bytes from the start already mapped ahead
};
