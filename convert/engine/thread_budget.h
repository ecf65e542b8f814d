#pragma once
// The threads a conversion runs on, decided here once from the processors there are; the pools and
// stages are handed their share. Besides the staged run's stage threads (the worker decoding, the
// preparation stage, the video and audio encoders, the muxer), three parts spread a picture over
// threads of their own: the video decoder's slice lanes, the video encoder's slice lanes and the
// rescaler's bands. None of these shares changes a byte of the output except the encoder's slice
// count, which shapes the bitstream and so is the same on every computer.

// A pool's lanes (the calling thread among them) and whether they spin briefly between calls
// rather than sleep at once: spinning saves a wake-up per call where each lane has a processor.
struct LaneShare {
    int lanes = 1;
    bool spin = false;
};

struct ThreadBudget {
    // The video decoder's slice lanes in the staged run; the one-thread run decodes in turn.
    LaneShare decoder;
    // The slices an encoder that can split its pictures makes of each, and the lanes they run on.
    int encoderSlices = 4;
    LaneShare encoder;
    // The bands the rescaler scales at once.
    int rescalerBands = 1;

    // The decoder's lanes beside a video encoder that does or does not split its pictures. One
    // that does not is the staged run's slowest stage however fast the pictures come, and lanes
    // would only add their copies and wake-ups to the run's processor time.
    LaneShare decoderBeside(bool encoderSplits) const { return encoderSplits ? decoder : LaneShare{}; }
};

// The budget for `processors` processors (0: not known, taken as one).
ThreadBudget thread_budget(unsigned processors);
// This computer's, computed on the first call.
const ThreadBudget &machine_thread_budget();
