#pragma once
// The output's set-up from a job's options: the container with its metadata and its file, the
// video and audio streams with their encoders' contexts, the sound's resampler and FIFO, the
// two-pass statistics, the encoders opened and the header written. What it makes is handed to the
// caller, which owns it from then on (and frees it in its clean-up, whether the set-up finished or
// not). Failures set the result code of the run's options; those the user must hear about show
// their box.

#include <functional>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "convert/convopt.h"
#include "convert/engine/output_file.h"
#include "convert/engine/output_stream.h"
#include "convert/picture_ops.h"
#include "dvdsource/title_table.h"
#include "dvdsource/settings.h"

struct AVFormatContext;
class OutputFile;

class OutputSetup
{
public:
    // A box telling the user why the run fails.
    using FailureBox = std::function<void(const char *text)>;

    // Encoders that can split a picture into slices make `encoder_slices` of each.
    OutputSetup(ConvertOptions &options, OutputFile &file, const SourceSettings *source, int encoder_slices,
                FailureBox box);

    // The container and its streams. `container` is set as soon as the container exists, so that
    // whatever fails later is freed with it; o.errorCode tells the failure.
    void Open(ContainerPtr &container, std::vector<OutputStreamState> &streams);
    // The sound's resampler (from the source's 44.1 kHz stereo) and FIFO.
    bool PrepareAudioStream(OutputStreamState &s);
    // A first pass's statistics file, or a second pass's statistics read into the encoder.
    bool PrepareStats(OutputStreamState &s);
    // The encoders of the streams that need one, with their parameters copied into the streams.
    bool OpenEncoders(std::vector<OutputStreamState> &streams);
    bool WriteHeader(AVFormatContext *oc);

private:
    void AddVideoStream(AVFormatContext *oc, std::vector<OutputStreamState> &streams);
    void AddAudioStream(AVFormatContext *oc, std::vector<OutputStreamState> &streams);

    ConvertOptions *const o_;
    OutputFile &file_;
    const SourceSettings *const source_;
    const int encoderSlices_;
    FailureBox box_;
};

// The samples' shape that shows the source's display aspect in the output: the source picture
// (sw x sh) cropped by the bands and scaled into the encoder's picture (ew x eh) less its pads; pads
// add samples of the same shape. 0/1 (not said) when the source's aspect is not known.
AVRational source_sample_aspect(const DvdTitle &title, int sw, int sh, int ew, int eh, const PictureBands &b);
