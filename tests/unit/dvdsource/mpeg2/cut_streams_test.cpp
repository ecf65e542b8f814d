// The vector and BMI2 routines against the scalar ones on streams cut short and damaged: where the
// input ends, or turns bad, inside a slice, both must abandon it at the same bit, report the same
// status and hand out the same pictures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dvdsource/mpeg2/decoder.h"
#include "common/cpu_features.h"
#include "dvdsource/routines.h"
#include "video_util.h"

namespace {

using videotest::Capture;

struct Outcome {
    int result = 0;
    int status = 0;
    Capture pictures;
};

// Every routine set switched at once: the scalar twins, or the fastest the CPU has.
void use_vector_routines(bool vector) { dvdsource_routines_fill(vector ? cpu_features() : 0); }

Outcome decode_with(const std::vector<uint8_t> &data, bool vector)
{
    use_vector_routines(vector);
    Outcome o;
    o.result = videotest::decode(data, o.pictures);
    o.status = session_status;
    use_vector_routines(true);
    return o;
}

}  // namespace

TEST(CutStreams, VectorRoutinesGiveTheScalarPicturesWhereverTheInputEnds)
{
    // Field and frame pictures, dual prime, the other scan and table, MPEG-1.
    const char *streams[] = {"m2_il_tff.m2v", "fields_dp.m2v", "me_dualprime_bff.m2v",
                             "m2_altscan_intravlc.m2v", "m1_b2.m1v"};
    std::mt19937 rng(34);
    int variants = 0;
    for (const char *name : streams) {
        const std::string path = videotest::fixtures() + "/video_streams/" + name;
        const std::vector<uint8_t> full = videotest::read_file(path);
        ASSERT_GT(full.size(), 4096u) << "missing test material: " << path;
        std::vector<std::vector<uint8_t>> cases;
        // Cut at spread-out bytes, and at eight bytes in a row (every phase of the bit window).
        for (int i = 1; i <= 12; ++i)
            cases.emplace_back(full.begin(), full.begin() + long(full.size() * i / 13 + rng() % 997));
        const size_t run = full.size() / 3 + rng() % 4096;
        for (size_t k = 0; k < 8; ++k)
            cases.emplace_back(full.begin(), full.begin() + long(run + k));
        // Flipped bits after the first pictures.
        for (int i = 0; i < 6; ++i) {
            std::vector<uint8_t> bad = full;
            for (int f = 0; f <= i; ++f)
                bad[full.size() / 10 + rng() % (full.size() * 9 / 10)] ^= uint8_t(1u << (rng() % 8));
            cases.push_back(std::move(bad));
        }
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(testing::Message() << name << ", case " << c << ", " << cases[c].size() << " bytes");
            const Outcome scalar = decode_with(cases[c], false);
            const Outcome vector = decode_with(cases[c], true);
            ASSERT_EQ(vector.result, scalar.result);
            ASSERT_EQ(vector.status, scalar.status);
            ASSERT_EQ(vector.pictures.frames.size(), scalar.pictures.frames.size());
            ASSERT_GT(scalar.pictures.frames.size(), 0u);
            for (size_t f = 0; f < scalar.pictures.frames.size(); ++f) {
                ASSERT_EQ(vector.pictures.frames[f].number, scalar.pictures.frames[f].number)
                    << "picture " << f;
                ASSERT_EQ(vector.pictures.frames[f].yuv.size(), scalar.pictures.frames[f].yuv.size())
                    << "picture " << f;
                ASSERT_TRUE(vector.pictures.frames[f].yuv == scalar.pictures.frames[f].yuv)
                    << "picture " << f;
            }
            ++variants;
        }
    }
    EXPECT_EQ(variants, 5 * 26);
}
