#pragma once
// One checked way to read bytes that come from outside (IFO files, UDF descriptors, navigation
// packs, subpicture units). Reads never run past the buffer: an overrun yields zeros and sets a
// sticky error that the caller tests once, after a group of reads.

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader
{
public:
    ByteReader() = default;
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    size_t size() const { return size_; }
    size_t pos() const { return pos_; }
    size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool error() const { return error_; }
    bool ok() const { return !error_; }
    void fail() { error_ = true; }

    // Moves to an absolute offset; an offset past the end is an error.
    bool seek(size_t offset)
    {
        if (offset > size_) {
            error_ = true;
            pos_ = size_;
            return false;
        }
        pos_ = offset;
        return true;
    }
    bool skip(size_t n) { return n <= remaining() ? seek(pos_ + n) : seek(size_ + 1); }
    // True when n bytes from the current position lie inside the buffer.
    bool has(size_t n) const { return n <= remaining(); }

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t be16() { return static_cast<uint16_t>(take(2)); }
    uint32_t be24() { return static_cast<uint32_t>(take(3)); }
    uint32_t be32() { return static_cast<uint32_t>(take(4)); }
    uint64_t be64() { return take(8); }
    uint16_t le16() { return static_cast<uint16_t>(take_le(2)); }
    uint32_t le32() { return static_cast<uint32_t>(take_le(4)); }
    uint64_t le64() { return take_le(8); }

    // Copies n bytes out; on overrun copies nothing, fills with zeros and sets the error.
    bool bytes(void *out, size_t n)
    {
        if (!has(n)) {
            std::memset(out, 0, n);
            error_ = true;
            pos_ = size_;
            return false;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    // A pointer to n bytes at the current position, or null (and the error) when they are not there.
    const uint8_t *view(size_t n)
    {
        if (!has(n)) {
            error_ = true;
            pos_ = size_;
            return nullptr;
        }
        const uint8_t *p = data_ + pos_;
        pos_ += n;
        return p;
    }

    // A reader over n bytes from the current position (empty and erroneous when they are not there).
    ByteReader sub(size_t n)
    {
        const uint8_t *p = view(n);
        return p ? ByteReader(p, n) : failed();
    }
    // A reader over n bytes at an absolute offset, without moving this one.
    ByteReader at(size_t offset, size_t n) const
    {
        if (offset > size_ || n > size_ - offset)
            return failed();
        return ByteReader(data_ + offset, n);
    }

private:
    static ByteReader failed()
    {
        ByteReader r;
        r.error_ = true;
        return r;
    }
    uint64_t take(size_t n)
    {
        if (!has(n)) {
            error_ = true;
            pos_ = size_;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = (v << 8) | data_[pos_ + i];
        pos_ += n;
        return v;
    }
    uint64_t take_le(size_t n)
    {
        if (!has(n)) {
            error_ = true;
            pos_ = size_;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = n; i-- > 0;)
            v = (v << 8) | data_[pos_ + i];
        pos_ += n;
        return v;
    }

    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool error_ = false;
};
