#include "dvdsource/mpeg2/bitreader.h"

#include <cstring>

#include "common/cpu_features.h"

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

namespace {

// Skipping whole bytes one at a time from a byte-aligned window of k bytes (4 to 8) refills it to
// eight bytes, five bytes further into the run, each time it falls to three. The window after s
// skips: its bytes and how far the run is read. Refills that the run cannot give stop the landing
// short of s. False, with nothing changed, where the byte steps themselves must go on: the window
// would not yet lie wholly in the run.
bool land_after_skips(Mpeg2Decoder &d, ptrdiff_t s)
{
    const int k = d.cache_bits / 8;
    const ptrdiff_t first_refill = k - 3;
    ptrdiff_t refills = s < first_refill ? 0 : 1 + (s - first_refill) / 5;
    while (refills > 0 && d.read_end - d.read_pos < 5 * refills) {
        // Stand on the last byte before the refill the run cannot give.
        s = first_refill + 5 * (refills - 1) - 1;
        --refills;
    }
    if (s < k)
        return false;
    const int left = refills == 0 ? static_cast<int>(k - s) : static_cast<int>(8 - (s - first_refill) % 5);
    const uint8_t *pos = d.read_pos + 5 * refills;
    uint64_t cache = 0;
    for (int i = 0; i < left; ++i)
        cache |= uint64_t(pos[i - left]) << (56 - 8 * i);
    d.cache = cache;
    d.cache_bits = 8 * left;
    d.read_pos = pos;
    return true;
}

// The byte steps' search, done over the run in hand at once: the window ends up exactly where
// the steps would leave it, and the run is never left, so that taking the next run happens at the
// same step as before. False where only byte steps can go on (the run is nearly read, the window
// may be next to a start code, or the input has ended).
bool search_run(Mpeg2Decoder &d)
{
    constexpr ptrdiff_t kWorthIt = 16;
    if (d.pad_bits || d.cache_bits < 32 || (d.cache_bits & 7) || d.read_end - d.read_pos < kWorthIt)
        return false;
    const int k = d.cache_bits / 8;
    // A prefix that begins within the window: the steps find it in a few bytes.
    uint8_t near[10];
    for (int i = 0; i < k; ++i)
        near[i] = static_cast<uint8_t>(d.cache >> (56 - 8 * i));
    near[k] = d.read_pos[0];
    near[k + 1] = d.read_pos[1];
    for (int j = 1; j < k; ++j)
        if (near[j] == 0 && near[j + 1] == 0 && near[j + 2] == 1)
            return false;
    // The first prefix wholly in the run, or the run's last two bytes, where one may begin that ends
    // in the next run.
    const uint8_t *end = mpeg2_find_prefix_end(d.read_pos + 2, d.read_end);
    const uint8_t *at = end ? end - 2 : d.read_end - 2;
    return land_after_skips(d, k + (at - d.read_pos));
}

}  // namespace

const uint8_t *mpeg2_find_prefix_end_bytes(const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        p = static_cast<const uint8_t *>(std::memchr(p, 1, static_cast<size_t>(end - p)));
        if (!p)
            return nullptr;
        if (p[-1] == 0 && p[-2] == 0)
            return p;
        // A 01 here is neither of the next two bytes' zeros: the next prefix ends three on at least.
        p += 3;
    }
    return nullptr;
}

#if QUONDREL_X86_SIMD
const uint8_t *mpeg2_find_prefix_end_sse2(const uint8_t *p, const uint8_t *end)
{
    // Sixteen bytes at a time, without stopping at each 01 of coded data (one byte in 256). Bit j
    // of `zeros` is set where the byte two before p + j is 00; a 01 at p + j ends a prefix where
    // bits j and j + 1 are both set.
    uint32_t before = (p[-2] == 0 ? 1u : 0u) | (p[-1] == 0 ? 2u : 0u);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const auto z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        const auto o = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one)));
        const uint32_t zeros = z << 2 | before;
        if (const uint32_t ends = o & zeros & zeros >> 1)
            return p + __builtin_ctz(ends);
        before = z >> 14;
    }
#endif
    return mpeg2_find_prefix_end_bytes(p, end);
}

void mpeg2_next_start_code(Mpeg2Decoder &d)
{
    mpeg2_skip_bits(d, d.cache_bits & 7);
    while (mpeg2_show_bits(d, 24) != START_CODE_PREFIX && *d.status < STATUS_STOP)
        if (!search_run(d))
            mpeg2_skip_bits(d, 8);
}

void mpeg2_next_start_code() { mpeg2_next_start_code(mpeg2_dec); }
