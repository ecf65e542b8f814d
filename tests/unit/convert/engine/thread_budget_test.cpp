// The thread budget the run hands its parts: the encoder's slice count, which shapes the bitstream,
// is the same whatever the processors; no pool gets more lanes than there are processors or fewer
// than one; lanes spin only where both pools' lanes have a processor each; an eight-processor
// machine runs the decoder's rows and the encoder's slices on four lanes each and scales in two bands;
// beside an encoder on one thread the decoder's rows go in turn.

#include <gtest/gtest.h>

#include "convert/engine/thread_budget.h"

namespace {

TEST(EngineThreadBudget, SharesFitTheProcessorsAndKeepTheSlices)
{
    for (const unsigned processors : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u, 16u, 64u, 4096u}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        const ThreadBudget b = thread_budget(processors);
        const int most = processors > 0 ? static_cast<int>(processors) : 1;
        EXPECT_EQ(b.encoderSlices, 4);
        for (const LaneShare *share : {&b.decoder, &b.encoder}) {
            EXPECT_GE(share->lanes, 1);
            EXPECT_LE(share->lanes, most);
        }
        EXPECT_LE(b.encoder.lanes, b.encoderSlices);
        EXPECT_GE(b.rescalerBands, 1);
        EXPECT_LE(b.rescalerBands, most);
        EXPECT_EQ(b.decoder.spin, b.decoder.lanes + b.encoder.lanes <= most);
        EXPECT_EQ(b.encoder.spin, b.decoder.spin);
    }
    const ThreadBudget eight = thread_budget(8);
    EXPECT_EQ(eight.decoder.lanes, 4);
    EXPECT_EQ(eight.encoder.lanes, 4);
    EXPECT_EQ(eight.rescalerBands, 2);
    EXPECT_TRUE(eight.decoder.spin);
    // Beside an encoder on one thread the decoder's rows go in turn.
    EXPECT_EQ(eight.decoderBeside(true).lanes, 4);
    EXPECT_EQ(eight.decoderBeside(false).lanes, 1);
    EXPECT_FALSE(eight.decoderBeside(false).spin);
    const ThreadBudget one = thread_budget(1);
    EXPECT_EQ(one.decoder.lanes, 1);
    EXPECT_EQ(one.encoder.lanes, 1);
    EXPECT_FALSE(one.encoder.spin);
}

}  // namespace
