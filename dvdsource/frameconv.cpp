/*
 * Turns a decoded YUV picture into a bottom-up BGR block of 3 or 4 bytes per pixel for previews,
 * and supplies the chroma upsampling helpers the conversion uses. convert first widens 4:2:0 or
 * 4:2:2 chroma to full-size planes with full_chroma, which doubles each chroma row through
 * chroma_double_row and fills the missing rows through interpolate_odd_lines. It then converts one
 * row at a time into three scratch rows and interleaves them into the block. Each row and
 * interpolation step goes through the frameconv_routines table, which holds scalar, SSE2 or AVX2
 * versions picked by CPU features; the versions compute the same rounded sums. The caller frees
 * the block with preview_block_free.
 */
#include "dvdsource/frameconv.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/cpu_features.h"

namespace {

// 13 fractional bits; the factors of ITU-R BT.601 full-swing conversion.
constexpr int kLuma = 8192;
// Half of kLuma, so the final >>13 rounds to nearest: grey y=128 with u=v=128 gives
// (128*8192+4096)>>13 = 128.
constexpr int kRound = 4096;
constexpr int kCbBlue = 14516;
constexpr int kCrRed = 11485;
constexpr int kCbGreen = -2819;
constexpr int kCrGreen = -5850;

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void convert_row_scalar(const uint8_t *y, const uint8_t *u, const uint8_t *v, int w, int luma_offset,
                        uint8_t *b, uint8_t *g, uint8_t *r)
{
    for (int x = 0; x < w; ++x) {
        // Example, offset 0: y=100 and u=178 (cb=50) give t=823296; adding 14516*50 gives 1549096,
        // and >>13 gives blue 189, as 100+1.772*50=188.6 rounds.
        int t = (y[x] - luma_offset) * kLuma + kRound;
        int cb = u[x] - 128, cr = v[x] - 128;
        b[x] = clamp255((t + kCbBlue * cb) >> 13);
        g[x] = clamp255((t + kCbGreen * cb + kCrGreen * cr) >> 13);
        r[x] = clamp255((t + kCrRed * cr) >> 13);
    }
}

#if QUONDREL_X86_SIMD
// 32-bit products of eight signed 16-bit values with one constant, as two vectors of four.
inline void mul32(__m128i a, __m128i k, __m128i &lo, __m128i &hi)
{
    // mullo and mulhi give the low and high 16 bits of each signed product; interleaving them
    // rebuilds the 32-bit products in lane order. Samples within ±255 times constants below 32768
    // fit in 32 bits.
    __m128i l = _mm_mullo_epi16(a, k), h = _mm_mulhi_epi16(a, k);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}

// The same sums as the scalar row, eight pixels a step; the packs saturate exactly like clamp255.
void convert_row_sse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, int w, int luma_offset,
                      uint8_t *b, uint8_t *g, uint8_t *r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128), off = _mm_set1_epi16(static_cast<short>(luma_offset));
    const __m128i kcb_b = _mm_set1_epi16(kCbBlue), kcr_r = _mm_set1_epi16(kCrRed);
    const __m128i kcb_g = _mm_set1_epi16(kCbGreen), kcr_g = _mm_set1_epi16(kCrGreen);
    const __m128i round = _mm_set1_epi32(kRound);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        // The bytes are widened to 16 bits before the subtraction, so 0-128 becomes -128 rather
        // than wrapping.
        __m128i y16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(y + x)), zero), off);
        __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(u + x)), zero), c128);
        __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(v + x)), zero), c128);
        // t = y * 8192 + 4096, as 32-bit lanes (sign-extend y first: y - 16 may be negative)
        __m128i ysign = _mm_srai_epi16(y16, 15);
        __m128i tlo = _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(y16, ysign), 13), round);
        __m128i thi = _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(y16, ysign), 13), round);
        __m128i blo, bhi, rlo, rhi, g1lo, g1hi, g2lo, g2hi;
        mul32(cb, kcb_b, blo, bhi);
        mul32(cr, kcr_r, rlo, rhi);
        mul32(cb, kcb_g, g1lo, g1hi);
        mul32(cr, kcr_g, g2lo, g2hi);
        auto finish = [&](__m128i lo, __m128i hi) {
            // After >>13 the sums stay between about -243 and 480, so the 32-to-16 pack never
            // clips and only the unsigned 8-bit pack clamps to 0..255.
            __m128i s16 = _mm_packs_epi32(_mm_srai_epi32(lo, 13), _mm_srai_epi32(hi, 13));
            return _mm_packus_epi16(s16, s16);
        };
        _mm_storel_epi64((__m128i *)(b + x), finish(_mm_add_epi32(tlo, blo), _mm_add_epi32(thi, bhi)));
        _mm_storel_epi64((__m128i *)(r + x), finish(_mm_add_epi32(tlo, rlo), _mm_add_epi32(thi, rhi)));
        _mm_storel_epi64((__m128i *)(g + x), finish(_mm_add_epi32(tlo, _mm_add_epi32(g1lo, g2lo)),
                                                    _mm_add_epi32(thi, _mm_add_epi32(g1hi, g2hi))));
    }
    // Only for widths that are not a multiple of 8; convert never passes one.
    if (x < w)
        convert_row_scalar(y + x, u + x, v + x, w - x, luma_offset, b + x, g + x, r + x);
}
#endif

// Full-size chroma for a 4:2:0 picture: each row doubled horizontally, odd rows interpolated.
// 4:2:2 is doubled horizontally only, so its pictures convert rather than read past their planes.
bool full_chroma(const uint8_t *src, int w, int h, int chroma_format, std::vector<uint8_t> &out)
{
    try {
        // A failed allocation becomes false, which convert turns into a failed conversion with its
        // block freed.
        out.assign(size_t(w) * size_t(h), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    const int cw = w / 2;
    if (chroma_format == 1) {
        // 4:2:0 chroma has h/2 rows: for h=480, chroma row k lands on row 2k (0, 2, ..., 478), odd
        // rows 1..477 become means of their neighbours and row 479 repeats row 478.
        for (int k = 0; k < h / 2; ++k)
            chroma_double_row(src + size_t(k) * cw, out.data() + size_t(2 * k) * w, cw);
        interpolate_odd_lines(out.data(), w, h / 2);
    } else {
        // 4:2:2 chroma has a row for every picture row, so each is only doubled in width.
        for (int k = 0; k < h; ++k)
            chroma_double_row(src + size_t(k) * cw, out.data() + size_t(k) * w, cw);
    }
    return true;
}

bool convert(const DecodedFrame &frame, uint8_t **out, int w, int h, int chroma_format, int bytes_pp)
{
    *out = nullptr;
    // w of at least 16 gives chroma rows of at least 8 samples, more than the 4 chroma_double_row
    // needs; w a multiple of 8 leaves the SSE2 row no tail and makes a 24-bit row 24k bytes, a
    // multiple of 4; an even h makes whole row pairs.
    if (w < 16 || h < 2 || (w % 8) != 0 || (h % 2) != 0 || !frame.y || !frame.u || !frame.v)
        return false;
    const size_t size = bytes_pp == 3 ? rgb24_block_size(w, h) : rgb32_block_size(w, h);
    auto *block = static_cast<uint8_t *>(std::malloc(size));
    if (!block)
        return false;
    const uint8_t *u = frame.u, *v = frame.v;
    std::vector<uint8_t> uf, vf;
    // Any other format's chroma planes are read as full size, as they are.
    if (chroma_format == 1 || chroma_format == 2) {
        if (!full_chroma(frame.u, w, h, chroma_format, uf) ||
            !full_chroma(frame.v, w, h, chroma_format, vf)) {
            std::free(block);
            return false;
        }
        u = uf.data();
        v = vf.data();
    }
    // The 24-bit output treats luma as starting at 0; the 32-bit output takes 16 off each luma
    // sample before scaling.
    const int luma_offset = bytes_pp == 3 ? 0 : 16;
    // One planar row each of blue, green and red, reused for every picture row before it is
    // interleaved.
    std::vector<uint8_t> bgr(size_t(w) * 3);
    uint8_t *b = bgr.data(), *g = b + w, *r = g + w;
    for (int yy = 0; yy < h; ++yy) {
        const size_t row = size_t(yy) * w;
        frameconv_routines.convert_row(frame.y + row, u + row, v + row, w, luma_offset, b, g, r);
        // Bottom-up, as device-independent bitmaps are stored.
        uint8_t *dst = block + size_t(h - 1 - yy) * size_t(w) * bytes_pp;
        if (bytes_pp == 3) {
            for (int x = 0; x < w; ++x, dst += 3) {
                dst[0] = b[x];
                dst[1] = g[x];
                dst[2] = r[x];
            }
        } else {
            for (int x = 0; x < w; ++x, dst += 4) {
                dst[0] = b[x];
                dst[1] = g[x];
                dst[2] = r[x];
                dst[3] = 0;
            }
        }
    }
    *out = block;
    return true;
}

}  // namespace

namespace {

// Rows 1, 3, ... up to the one before the last odd row: the mean of the rows around, rounded down.
void interpolate_rows_scalar(uint8_t *plane, size_t L, int row_pairs)
{
    // A plane of 2*row_pairs rows: with row_pairs=3, rows 1 and 3 are filled here and row 5 by
    // copy_last_odd_row.
    for (int r = 1; r <= 2 * row_pairs - 3; r += 2) {
        const uint8_t *above = plane + (r - 1) * L, *below = plane + (r + 1) * L;
        uint8_t *row = plane + r * L;
        for (size_t x = 0; x < L; ++x)
            row[x] = static_cast<uint8_t>((above[x] + below[x]) >> 1);
    }
}

#if QUONDREL_X86_SIMD
// pavgb rounds up; taking off the bit it added where the sum is odd rounds down, as the scalar
// rows do.
void interpolate_rows_sse2(uint8_t *plane, size_t L, int row_pairs)
{
    const __m128i one = _mm_set1_epi8(1);
    for (int r = 1; r <= 2 * row_pairs - 3; r += 2) {
        const uint8_t *above = plane + (r - 1) * L, *below = plane + (r + 1) * L;
        uint8_t *row = plane + r * L;
        size_t x = 0;
        for (; x + 16 <= L; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(below + x));
            // Example: a=3, b=6 gives pavgb 5; a^b is odd, so 5-1=4, which is (3+6)>>1.
            const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), one);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), _mm_sub_epi8(_mm_avg_epu8(a, b), odd));
        }
        for (; x < L; ++x)
            row[x] = static_cast<uint8_t>((above[x] + below[x]) >> 1);
    }
}
#endif

void copy_last_odd_row(uint8_t *plane, size_t L, int row_pairs)
{
    // The last odd row has no row below it inside the plane.
    const int last = 2 * row_pairs - 1;
    // With row_pairs=240, last is 479 and it takes row 478; with row_pairs=1 the loops above do
    // nothing and row 1 repeats row 0.
    std::memcpy(plane + last * L, plane + (last - 1) * L, L & ~size_t(3));
}

#if QUONDREL_X86_SIMD
// Each even row r of the source goes to dst, and the odd row above it is made from it and the
// even row before, while both are at hand.
void copy_interpolate_rows_sse2(uint8_t *dst, const uint8_t *src, size_t L, int row_pairs)
{
    const __m128i one = _mm_set1_epi8(1);
    // Row 0 has no odd row above it, so it is copied before the loop, which starts at row 2.
    std::memcpy(dst, src, L);
    // Even row r is copied and odd row r-1 is built in the same pass, both read from src; the last
    // odd row is left for copy_last_odd_row.
    for (int r = 2; r < 2 * row_pairs; r += 2) {
        const uint8_t *above = src + (r - 2) * L, *below = src + r * L;
        uint8_t *odd = dst + (r - 1) * L, *even = dst + r * L;
        size_t x = 0;
        for (; x + 16 <= L; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(below + x));
            const __m128i round = _mm_and_si128(_mm_xor_si128(a, b), one);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(even + x), b);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(odd + x), _mm_sub_epi8(_mm_avg_epu8(a, b), round));
        }
        for (; x < L; ++x) {
            even[x] = below[x];
            odd[x] = static_cast<uint8_t>((above[x] + below[x]) >> 1);
        }
    }
}

// The same with 32 bytes a step.
QUONDREL_TARGET_AVX2 void copy_interpolate_rows_avx2(uint8_t *dst, const uint8_t *src, size_t L,
                                                     int row_pairs)
{
    const __m256i one = _mm256_set1_epi8(1);
    std::memcpy(dst, src, L);
    for (int r = 2; r < 2 * row_pairs; r += 2) {
        const uint8_t *above = src + (r - 2) * L, *below = src + r * L;
        uint8_t *odd = dst + (r - 1) * L, *even = dst + r * L;
        size_t x = 0;
        for (; x + 32 <= L; x += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(above + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(below + x));
            const __m256i round = _mm256_and_si256(_mm256_xor_si256(a, b), one);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(even + x), b);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(odd + x),
                                _mm256_sub_epi8(_mm256_avg_epu8(a, b), round));
        }
        for (; x < L; ++x) {
            even[x] = below[x];
            odd[x] = static_cast<uint8_t>((above[x] + below[x]) >> 1);
        }
    }
}
#endif

}  // namespace

void interpolate_odd_lines_scalar(uint8_t *plane, int row_length, int row_pairs)
{
    if (!plane || row_length <= 0 || row_pairs < 1)
        return;
    interpolate_rows_scalar(plane, static_cast<size_t>(row_length), row_pairs);
    copy_last_odd_row(plane, static_cast<size_t>(row_length), row_pairs);
}

void copy_interpolating_odd_lines_scalar(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs)
{
    if (!dst || !src || row_length <= 0 || row_pairs < 1)
        return;
    const size_t L = static_cast<size_t>(row_length);
    // The scalar version copies only the even rows, then interpolates in place in dst, so the odd
    // rows of src are never read.
    for (int r = 0; r < 2 * row_pairs; r += 2)
        std::memcpy(dst + r * L, src + r * L, L);
    interpolate_odd_lines_scalar(dst, row_length, row_pairs);
}

namespace {

#if QUONDREL_X86_SIMD
void interpolate_odd_lines_sse2(uint8_t *plane, int row_length, int row_pairs)
{
    if (!plane || row_length <= 0 || row_pairs < 1)
        return;
    interpolate_rows_sse2(plane, static_cast<size_t>(row_length), row_pairs);
    copy_last_odd_row(plane, static_cast<size_t>(row_length), row_pairs);
}

void copy_interpolating_odd_lines_sse2(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs)
{
    if (!dst || !src || row_length <= 0 || row_pairs < 1)
        return;
    copy_interpolate_rows_sse2(dst, src, static_cast<size_t>(row_length), row_pairs);
    copy_last_odd_row(dst, static_cast<size_t>(row_length), row_pairs);
}

void copy_interpolating_odd_lines_avx2(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs)
{
    if (!dst || !src || row_length <= 0 || row_pairs < 1)
        return;
    copy_interpolate_rows_avx2(dst, src, static_cast<size_t>(row_length), row_pairs);
    copy_last_odd_row(dst, static_cast<size_t>(row_length), row_pairs);
}
#endif

}  // namespace

void interpolate_odd_lines(uint8_t *plane, int row_length, int row_pairs)
{
    // Goes through the table, so the version picked from CPU features at start-up, or by
    // frameconv_routines_fill, does the work.
    frameconv_routines.interpolate_odd_lines(plane, row_length, row_pairs);
}

void copy_interpolating_odd_lines(uint8_t *dst, const uint8_t *src, int row_length, int row_pairs)
{
    frameconv_routines.copy_interpolating_odd_lines(dst, src, row_length, row_pairs);
}

void chroma_double_row(const uint8_t *c, uint8_t *o, int n)
{
    // Reads c[0..n-1] and writes o[0..2n-1], with n at least 4. For n=8 (t=4): o0..o7 are
    // (c0+c1)/2, c0, ..., (c3+c4)/2, c3; o8 and o9 are both c4; o10..o15 are (c4+c5)/2, c5, ...,
    // (c6+c7)/2, c7.
    const int t = n - 4;
    for (int i = 0; i <= n - 5; ++i) {
        o[2 * i] = static_cast<uint8_t>((c[i] + c[i + 1]) >> 1);
        o[2 * i + 1] = c[i];
    }
    o[2 * t] = c[t];
    o[2 * t + 1] = c[t];
    for (int i = t + 1; i < n; ++i) {
        o[2 * i] = static_cast<uint8_t>((c[i - 1] + c[i]) >> 1);
        o[2 * i + 1] = c[i];
    }
}

// Only the frame's pointers and numbers are copied; on success *out holds a block the caller frees
// with preview_block_free, on failure it is null.
bool frame_to_rgb24_preview(DecodedFrame frame, uint8_t **out, int width, int height, int chroma_format)
{
    return convert(frame, out, width, height, chroma_format, 3);
}

bool frame_to_rgb32_preview(DecodedFrame frame, uint8_t **out, int width, int height, int chroma_format)
{
    return convert(frame, out, width, height, chroma_format, 4);
}

void preview_block_free(uint8_t *block) { std::free(block); }

FrameConvRoutines frameconv_routines_for(uint32_t features)
{
    // The scalar versions stay for any entry that no feature test below replaces.
    FrameConvRoutines r{convert_row_scalar, interpolate_odd_lines_scalar,
                        copy_interpolating_odd_lines_scalar};
#if QUONDREL_X86_SIMD
    if (features & CPU_SSE2) {
        r.convert_row = convert_row_sse2;
        r.interpolate_odd_lines = interpolate_odd_lines_sse2;
        r.copy_interpolating_odd_lines = copy_interpolating_odd_lines_sse2;
    }
    // AVX2 replaces only the copy-and-interpolate entry, and does so whatever the SSE2 test found.
    if (features & CPU_AVX2)
        r.copy_interpolating_odd_lines = copy_interpolating_odd_lines_avx2;
#endif
    return r;
}

// Filled during static initialisation from the features the CPU reports.
FrameConvRoutines frameconv_routines = frameconv_routines_for(cpu_features());

void frameconv_routines_fill(uint32_t features)
{
    // The mask means a caller can only turn off features the CPU has; passing 0, for example,
    // selects the scalar versions.
    frameconv_routines = frameconv_routines_for(features & cpu_features());
}
