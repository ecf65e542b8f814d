#pragma once
// Where decoded pictures and sound wait until the caller takes them, one output frame at a time.
// The source's frame rate seldom equals the one the output wants (29.97 to 25, film to NTSC), so
// pictures are repeated or dropped here, with each frame's share of the sound, rather than in
// every caller; a queue of up to 50 pictures lets subtitles be drawn in before a picture leaves.
//
// One queue per process, owned by the decoding session (dvdsource/session.h), which configures it
// at every open and empties it at every seek and close.

#include <cstdint>
#include <vector>

#include "dvdsource/frame.h"
#include "dvdsource/streams.h"

struct DvdCell;

constexpr int kFrameQueueSlots = 50;
// Values (not stereo frames) the audio buffer holds before it has to grow.
constexpr int kAudioBufferValues = 200000;

struct FrameQueueConfig {
    int width = 0, height = 0;                // luma plane (the decoder's coded size)
    int chroma_width = 0, chroma_height = 0;  // each chroma plane
    double source_rate = 25.0;                // pictures per second of the stream
    int target_rate_index = 2;                // into kTargetRates
    int output_rate = 44100;                  // PCM sample rate handed out
    int stream_mode = STREAM_VIDEO_AUDIO;
    int output_kind = OUTPUT_KIND_1;
    bool audio_wanted = true;
    bool burn_subtitles = false;  // a subpicture stream was chosen
};

// What the queue asks of the session that fills it: more decoding, a jump past a read error, the
// title's cells, the subtitle time of a picture, and the end. The session attaches itself when it
// configures the queue, so the queue does not depend on it; unattached, the queue behaves as with
// a closed session.
struct FrameQueueSession {
    bool (*is_open)() = nullptr;
    int (*decode_step)() = nullptr;
    int (*resync)(int64_t sector, int report) = nullptr;
    void (*close)() = nullptr;
    double (*subtitle_time)(int number) = nullptr;
    const std::vector<DvdCell> &(*title_cells)() = nullptr;
    // Title time of picture `number`, and of the first picture after the last open or seek.
    double (*picture_title_time)(int number) = nullptr;
    double (*start_time)() = nullptr;
    // Where sound read alone ends once the input has ended, -1 for no end of its own.
    double (*sound_alone_end)() = nullptr;
};
void dvdsrc_queue_attach(const FrameQueueSession &session);

// Sets what the queue works with and empties it (freeing what it holds).
void dvdsrc_queue_configure(const FrameQueueConfig &config);
const FrameQueueConfig &dvdsrc_queue_config();

// Hands out the next output frame: the picture (none in stream mode 3), its size, and the samples
// of the frame (none in stream mode 2) as a pointer to 16-bit interleaved stereo values valid until
// the next call, with their count. 1, or 0 when the session has ended (it is then closed).
int dvdsrc_next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples,
                      int *value_count);
// Copies the queue's first picture out without taking it: 1, or 0 when the queue is empty.
int dvdsrc_peek_frame(DecodedFrame *frame, int *width, int *height);
// The title time of the output frame last handed out: its picture's, or without pictures the time
// its sound starts at. -1 when the stream does not tell, or nothing was handed out since the seek.
double dvdsrc_frame_title_time();
// Hands out (and so drops) frames until the first queued picture lies at or after `seconds` of the
// title, so that a peek shows the picture of that time; the title's last picture stays queued. 0
// when the session has ended meanwhile. Sound alone has no picture to move to: nothing is taken.
int dvdsrc_advance_to_time(double seconds);

// Stereo sample frames that belong to the next output frame.
int dvdsrc_samples_per_frame();
// True while the queue needs another decoded picture before it can hand out a frame.
bool dvdsrc_need_more();
// True when the source and target rates are the same (within 0.01).
bool dvdsrc_rate_matches();

// The picture entry (what dvdsrc_emit_picture reaches while a session is open) and the audio
// entry (what audio_sink_push reaches).
void dvdsrc_queue_picture(uint8_t *const planes[3], int number);
void dvdsrc_queue_audio(int byte_count, const void *data);

// Frees every queued picture and the subpicture canvas, empties the audio buffer and clears the
// counts of samples handed out. The handed-out frame is kept (dvdsrc_queue_release drops it).
void dvdsrc_free_queue();
// dvdsrc_free_queue, the handed-out frame and every counter: the queue as after start-up.
void dvdsrc_queue_release();

// Read-only views, for the session and for tests.
int dvdsrc_queue_count();
int dvdsrc_audio_count();  // 16-bit values waiting
uint32_t dvdsrc_frames_handed_out();
