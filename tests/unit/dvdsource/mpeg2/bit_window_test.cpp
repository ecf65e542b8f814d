// The shared reader's inline refill and the bit window copied into locals (Mpeg2Window) against
// refills through mpeg2_refill alone: the same bits and, after every read stored back, the same
// window, input position and end-of-input status, across input runs of every length and the end
// of the input.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"

namespace {

// The input in runs of the given lengths (0: an empty run), then its end.
struct RunInput {
    const std::vector<uint8_t> *data = nullptr;
    std::vector<size_t> runs;
    size_t next = 0, at = 0;
};

int run_input(void *ctx, const uint8_t **begin, const uint8_t **end)
{
    auto *in = static_cast<RunInput *>(ctx);
    if (in->next == in->runs.size())
        return 0;
    const size_t n = in->runs[in->next++];
    *begin = in->data->data() + in->at;
    *end = *begin + n;
    in->at += n;
    return 1;
}

// Where a reader stands after one read.
struct Step {
    uint32_t value;
    uint64_t cache;
    int cache_bits, pad_bits, status;
    ptrdiff_t offset;  // of the read position in the whole input

    bool operator==(const Step &o) const
    {
        return value == o.value && cache == o.cache && cache_bits == o.cache_bits && pad_bits == o.pad_bits &&
               status == o.status && offset == o.offset;
    }
};

struct Case {
    std::vector<uint8_t> data;
    std::vector<size_t> runs;
    std::vector<int> reads;    // bits per read, 1..32
    std::vector<bool> stores;  // the window is stored back (and copied again) after this read
};

struct Reading {
    std::vector<uint32_t> values;  // of every read
    std::vector<Step> steps;       // after every read that is stored back, and after the last
};

// The reader's full refill after every read that leaves fewer than 32 bits, as the reader did
// before it filled from eight bytes of the run itself.
uint32_t get_bits_refilling(Mpeg2Decoder &d, int n)
{
    const uint32_t v = mpeg2_show_bits(d, n);
    d.cache <<= n;
    d.cache_bits -= n;
    if (d.cache_bits < 32)
        mpeg2_refill(d);
    return v;
}

// The test's reader, reset, over the case's input in its runs through `in`.
Mpeg2Decoder &reader_over(const Case &c, RunInput &in)
{
    static Mpeg2Decoder d;
    d = Mpeg2Decoder{};
    session_status = 0;
    in = RunInput{&c.data, c.runs};
    d.input = run_input;
    d.input_ctx = &in;
    mpeg2_bits_init(d);
    return d;
}

enum class Road { Refill, Shared, Window };

// Reads the case one of three ways: every refill through mpeg2_refill, the shared calls, or
// windows in locals.
Reading read_all(const Case &c, Road road)
{
    RunInput in;
    Mpeg2Decoder &d = reader_over(c, in);
    const uint8_t *base = c.data.data();
    Reading r;
    Mpeg2Window w(d);
    for (size_t i = 0; i < c.reads.size(); ++i) {
        const int k = c.reads[i];
        const uint32_t v = road == Road::Window   ? w.get(d, k)
                           : road == Road::Shared ? mpeg2_get_bits(d, k)
                                                  : get_bits_refilling(d, k);
        r.values.push_back(v);
        if (!c.stores[i] && i + 1 < c.reads.size())
            continue;
        if (road == Road::Window) {
            w.store(d);
            w = Mpeg2Window(d);
        }
        r.steps.push_back({v, d.cache, d.cache_bits, d.pad_bits, session_status, d.read_pos - base});
    }
    return r;
}

TEST(BitWindow, LocalReadsLeaveTheSharedReadersWindow)
{
    std::mt19937 rng(3417);
    int ended = 0;
    for (int n = 0; n < 3000; ++n) {
        Case c;
        const size_t size = rng() % 160;
        for (size_t i = 0; i < size; ++i)
            c.data.push_back(uint8_t(rng()));
        // Runs from empty to longer than the refill's eight bytes, over the whole input.
        for (size_t left = size; left;) {
            size_t r = rng() % 4 == 0 ? 0 : 1 + rng() % 24;
            r = r > left ? left : r;
            c.runs.push_back(r);
            left -= r;
        }
        // Reading up to 64 bits past the end.
        for (size_t bits = 0; bits < 8 * size + 64;) {
            const int k = rng() % 3 ? 1 + int(rng() % 11) : 1 + int(rng() % 32);
            c.reads.push_back(k);
            c.stores.push_back(rng() % 5 == 0);
            bits += size_t(k);
        }
        SCOPED_TRACE(testing::Message() << "case " << n << ", " << size << " bytes");
        const Reading refill = read_all(c, Road::Refill);
        // The bits themselves, zeros past the end.
        size_t at = 0;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            uint32_t v = 0;
            for (int b = 0; b < c.reads[i]; ++b, ++at)
                v = v << 1 | (at / 8 < size ? (c.data[at / 8] >> (7 - at % 8)) & 1 : 0);
            ASSERT_EQ(refill.values[i], v) << "read " << i;
        }
        for (const Road road : {Road::Shared, Road::Window}) {
            SCOPED_TRACE(road == Road::Shared ? "shared calls" : "window in locals");
            const Reading r = read_all(c, road);
            ASSERT_EQ(r.values.size(), refill.values.size());
            ASSERT_EQ(r.values, refill.values);
            ASSERT_EQ(r.steps.size(), refill.steps.size());
            for (size_t i = 0; i < r.steps.size(); ++i)
                ASSERT_TRUE(r.steps[i] == refill.steps[i]) << "stored read " << i;
        }
        ended += refill.steps.back().status != 0;
    }
    EXPECT_EQ(ended, 3000);  // every case read past its end, and both readers said so
}

}  // namespace

namespace {

// The start-code search as byte steps alone, the way the reader searched before it scanned runs.
void next_start_code_by_steps(Mpeg2Decoder &d)
{
    mpeg2_skip_bits(d, d.cache_bits & 7);
    while (mpeg2_show_bits(d, 24) != START_CODE_PREFIX && *d.status < STATUS_STOP)
        mpeg2_skip_bits(d, 8);
}

struct Search {
    std::vector<Step> steps;    // after every search and every read
    std::vector<size_t> pulls;  // the runs taken by then
};

// Reads `c` with a start-code search after every read, searching one way or the other.
Search search_all(const Case &c, bool by_steps)
{
    RunInput in;
    Mpeg2Decoder &d = reader_over(c, in);
    const uint8_t *base = c.data.data();
    Search s;
    const auto note = [&](uint32_t v) {
        s.steps.push_back({v, d.cache, d.cache_bits, d.pad_bits, session_status, d.read_pos - base});
        s.pulls.push_back(in.next);
    };
    for (size_t i = 0; i < c.reads.size() && session_status < STATUS_STOP; ++i) {
        note(mpeg2_get_bits(d, c.reads[i]));
        if (by_steps)
            next_start_code_by_steps(d);
        else
            mpeg2_next_start_code(d);
        note(mpeg2_show_bits32(d));
    }
    return s;
}

}  // namespace

// The search over a run lands where byte steps land: the same window, input position, status and
// runs taken, at every start code (also one split over two runs, one in the window, runs of 00 and
// start codes back to back) and at the end of the input.
TEST(BitWindow, StartCodeSearchStandsWhereByteStepsStand)
{
    std::mt19937 rng(9071);
    int found = 0, ended = 0;
    for (int n = 0; n < 2000; ++n) {
        Case c;
        const size_t size = rng() % 600;
        while (c.data.size() < size) {
            switch (rng() % 6) {
            case 0:  // a start code
                c.data.insert(c.data.end(), {0, 0, 1, uint8_t(rng())});
                break;
            case 1:  // zeros, and a 01 after some of them
                c.data.insert(c.data.end(), 1 + rng() % 5, 0);
                if (rng() % 2)
                    c.data.push_back(1);
                break;
            default:  // anything, with 00 and 01 as often as in coded data
                for (size_t i = 1 + rng() % 80; i > 0; --i)
                    c.data.push_back(uint8_t(rng() % 4 == 0 ? rng() % 2 : rng()));
            }
        }
        for (size_t left = c.data.size(); left;) {
            size_t r = rng() % 5 == 0 ? 0 : rng() % 3 ? 1 + rng() % 200 : 1 + rng() % 12;
            r = r > left ? left : r;
            c.runs.push_back(r);
            left -= r;
        }
        for (size_t i = 0; i < 40; ++i) {
            c.reads.push_back(1 + int(rng() % 32));
            c.stores.push_back(false);
        }
        SCOPED_TRACE(testing::Message() << "case " << n << ", " << c.data.size() << " bytes");
        const Search steps = search_all(c, true);
        const Search scan = search_all(c, false);
        ASSERT_EQ(scan.steps.size(), steps.steps.size());
        for (size_t i = 0; i < steps.steps.size(); ++i) {
            ASSERT_TRUE(scan.steps[i] == steps.steps[i]) << "step " << i;
            ASSERT_EQ(scan.pulls[i], steps.pulls[i]) << "step " << i;
            found +=
                i % 2 == 1 && steps.steps[i].value >> 8 == START_CODE_PREFIX && steps.steps[i].status == 0;
        }
        ended += steps.steps.back().status != 0;
    }
    // Both kinds of ending were met many times.
    EXPECT_GT(found, 5000);
    EXPECT_GT(ended, 1000) << found;
}

// Every table's prefix search against the byte twin, from every start of short inputs thick with
// 00 and 01 bytes: prefixes at every place of the 16-byte steps, across their edges and with their
// zeros before the start.
TEST(BitWindow, PrefixSearchFindsWhatItsByteTwinFinds)
{
#if QUONDREL_X86_SIMD
    ASSERT_EQ(mpeg2_routines_for(CPU_SSE2).find_prefix_end, mpeg2_find_prefix_end_sse2);
#endif
    const auto search = mpeg2_routines_for(cpu_features()).find_prefix_end;
    std::mt19937 rng(5113);
    int found = 0, missed = 0;
    for (int n = 0; n < 3000; ++n) {
        std::vector<uint8_t> b(2 + rng() % 80);
        for (uint8_t &x : b)
            x = uint8_t(rng() % 3 == 0 ? rng() % 2 : rng());
        if (rng() % 2) {
            const size_t at = rng() % b.size();
            for (size_t i = 0; i < 3 && at + i < b.size(); ++i)
                b[at + i] = i == 2;
        }
        const uint8_t *end = b.data() + b.size();
        for (size_t from = 2; from <= b.size(); ++from) {
            const uint8_t *want = mpeg2_find_prefix_end_bytes(b.data() + from, end);
            ASSERT_EQ(search(b.data() + from, end), want)
                << "input " << n << " (" << b.size() << " bytes) from " << from;
            ++(want ? found : missed);
        }
    }
    EXPECT_GT(found, 10000);
    EXPECT_GT(missed, 10000);
}
