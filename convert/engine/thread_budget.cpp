#include "convert/engine/thread_budget.h"

#include <algorithm>
#include <thread>

namespace {

// Fixed, not taken from the machine: a title converts to the same bytes everywhere, and in the
// one-thread run of the stages alike.
constexpr int kEncoderSlices = 4;
// The decoder's rows gain little past four lanes: the worker's own work around a picture (the
// bottom row, the checks, the sound) is then the longer part.
constexpr int kMostDecoderLanes = 4;

}  // namespace

ThreadBudget thread_budget(unsigned processors)
{
    const int p = static_cast<int>(std::clamp(processors, 1u, 1024u));
    ThreadBudget b;
    b.encoderSlices = kEncoderSlices;
    // The decoder and the encoder take turns on a picture's worth of work each and wait on each
    // other through a short queue: half the processors each keeps both busy without crowding.
    b.decoder.lanes = std::clamp(p / 2, 1, kMostDecoderLanes);
    b.encoder.lanes = std::min(kEncoderSlices, p);
    // The preparation stage scales while both of them work: two bands where there is room.
    b.rescalerBands = p >= 4 ? 2 : 1;
    // A spinning lane takes the processor of the thread it waits for where the lanes of both pools
    // outnumber the processors, and the waits then last longer than the spin.
    const bool spin = p >= b.decoder.lanes + b.encoder.lanes;
    b.decoder.spin = b.encoder.spin = spin;
    return b;
}

const ThreadBudget &machine_thread_budget()
{
    static const ThreadBudget budget = thread_budget(std::thread::hardware_concurrency());
    return budget;
}
