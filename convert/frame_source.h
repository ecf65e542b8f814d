#pragma once
// Where a conversion run takes its pictures and sound from: the decoding session by default, a
// synthetic source in tests. The calls are those the run makes of the session.

#include <cstdint>

#include "dvdsource/frame.h"

class FrameSource
{
public:
    virtual ~FrameSource() = default;
    // dvdsrc_seek: 1 when decoding goes on from the sector.
    virtual int seek(int64_t sector) = 0;
    // dvdsrc_next_frame: 1 with the next picture and its interleaved 16-bit stereo 44100 Hz
    // samples (`count` values, two per sample), valid until the next call; 0 at the end.
    virtual int next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples,
                           int *count) = 0;
    virtual int frame_width() = 0;
    virtual int frame_height() = 0;
    // 1 4:2:0, 2 4:2:2, 3 4:4:4.
    virtual int chroma_format() = 0;
    // The mode the source's seeks decode in (3: sound only); the session's own setting until set.
    virtual int stream_mode() = 0;
    // Takes effect from the next seek. The session's own setting, which whoever opened it reads,
    // stays as it is.
    virtual void set_stream_mode(int mode) = 0;
    virtual void set_bulk_read(int on) = 0;
    // dvdsrc_skipped_sectors: damaged sectors passed over since the source was opened.
    virtual int64_t skipped_sectors() { return 0; }
    // dvdsrc_picture_gaps: groups of pictures that lacked some of their pictures since the source
    // was opened.
    virtual int64_t picture_gaps() { return 0; }
    // dvdsrc_sound_frames: stereo frames of sound decoded from the chosen track since the source
    // was opened; -1 when the source does not count them.
    virtual int64_t sound_frames() { return -1; }
    // dvdsrc_sound_gap_seconds: seconds of silence standing in for sound lost to damage since the
    // source was opened.
    virtual double sound_gap_seconds() { return 0; }
    // Decodes each picture's slices on `lanes` threads at once (0 or 1: one after another), which
    // spin briefly between pictures with `spin`; the pictures are the same either way.
    virtual void set_slice_lanes(int lanes, bool spin)
    {
        (void)lanes;
        (void)spin;
    }
    // dvdsrc_start_time: seconds from the title's start of the first picture after the last seek;
    // dvdsrc_frame_title_time: of the frame last handed out. -1 when the source does not tell, and
    // its clips are then counted in frames from wherever a seek lands.
    virtual double start_time() { return -1.0; }
    virtual double frame_title_time() { return -1.0; }
    // dvdsrc_pictures_end_time: where the pictures read since the last seek end, also once the
    // source has ended; -1 when not known.
    virtual double pictures_end_time() { return -1.0; }
};

// The process's decoding session (dvdsrc_*), as opened by whoever opened it last.
FrameSource &session_frame_source();
