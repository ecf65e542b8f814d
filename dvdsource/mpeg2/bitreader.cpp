#include "dvdsource/mpeg2/bitreader.h"

#include <cstring>

namespace {

struct MemoryInput {
    const uint8_t *data = nullptr;
    size_t size = 0;
    bool given = false;
};
MemoryInput memory_input;

int memory_input_fn(void *ctx, const uint8_t **begin, const uint8_t **end)
{
    auto *m = static_cast<MemoryInput *>(ctx);
    if (m->given || !m->data)
        return 0;
    m->given = true;
    *begin = m->data;
    *end = m->data + m->size;
    return 1;
}

// Takes the next run of bytes from the input; false once there is none.
bool next_span(Mpeg2Decoder &d)
{
    if (d.input_end_status || !d.input)
        return false;
    // An input that keeps giving empty runs must not hold the reader forever.
    for (int tries = 0; tries < 1000; ++tries) {
        const uint8_t *b = nullptr, *e = nullptr;
        int r = d.input(d.input_ctx, &b, &e);
        if (r <= 0) {
            d.input_end_status = r == 0 ? STATUS_END : r == -1 ? STATUS_READ_ERROR : -r;
            return false;
        }
        if (b && e > b) {
            d.read_pos = b;
            d.read_end = e;
            return true;
        }
    }
    d.input_end_status = STATUS_READ_ERROR;
    return false;
}

}  // namespace

void mpeg2_refill(Mpeg2Decoder &d)
{
    // The padding bits sit at the tail of the cache; once fewer valid bits remain than padding, the
    // decoder has read past the last byte of input.
    if (d.pad_bits > d.cache_bits) {
        d.pad_bits = d.cache_bits;
        if (*d.status < STATUS_STOP && d.input_end_status)
            *d.status = d.input_end_status;
    }
    while (d.cache_bits <= 56) {
        if (d.read_end - d.read_pos >= 4 && d.cache_bits <= 32) {
            const uint8_t *p = d.read_pos;
            uint64_t w = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
            d.cache |= w << (32 - d.cache_bits);
            d.read_pos += 4;
            d.cache_bits += 32;
            continue;
        }
        if (d.read_pos < d.read_end) {
            d.cache |= uint64_t(*d.read_pos++) << (56 - d.cache_bits);
            d.cache_bits += 8;
            continue;
        }
        if (next_span(d))
            continue;
        // Past the end: zero bits.
        d.cache_bits += 8;
        d.pad_bits += 8;
    }
}

void mpeg2_set_input(Mpeg2InputFn fn, void *ctx)
{
    mpeg2_dec.input = fn;
    mpeg2_dec.input_ctx = ctx;
    mpeg2_bits_init();
}

void mpeg2_set_input_memory(const uint8_t *data, size_t size)
{
    memory_input = MemoryInput{data, size, false};
    mpeg2_set_input(memory_input_fn, &memory_input);
}

void mpeg2_bits_init() { mpeg2_bits_init(mpeg2_dec); }

void mpeg2_bits_init(Mpeg2Decoder &d)
{
    d.cache = 0;
    d.cache_bits = 0;
    d.pad_bits = 0;
    d.read_pos = d.read_end = nullptr;
    d.input_end_status = 0;
    mpeg2_refill(d);
}

void mpeg2_next_start_code(Mpeg2Decoder &d)
{
    mpeg2_skip_bits(d, d.cache_bits & 7);
    while (mpeg2_show_bits(d, 24) != START_CODE_PREFIX && *d.status < STATUS_STOP)
        mpeg2_skip_bits(d, 8);
}

void mpeg2_next_start_code() { mpeg2_next_start_code(mpeg2_dec); }
