#pragma once
// Splits a title's program stream into video, sound and subtitles.
//
// The video decoder pulls: whenever it has eaten one video payload it asks for the next, and
// everything met on the way (the chosen sound track, the chosen subtitle stream, time stamps,
// navigation packs) is dealt with there and then. One thread and one block buffer thus serve the
// whole stream, and sound never runs ahead of the pictures it belongs to. The file scan uses the
// same walk only to name the streams it meets.

#include <cstdint>
#include <vector>

#include "dvdsource/sound_marks.h"
#include "dvdsource/streams.h"

constexpr int PS_BLOCK_SIZE = 4096;

// Reader state shared with the video decoder's input (mpeg2_set_input_ps), which takes the video
// payload in runs straight out of `block` and keeps its own bit window. Positions are offsets into
// `block`; `video_end` may lie beyond the block (a payload continuing into the next one) and moves
// back by PS_BLOCK_SIZE with every refill, as `read_pos` does.
struct PsReader {
    uint8_t block[PS_BLOCK_SIZE];
    int32_t read_pos;   // next byte; PS_BLOCK_SIZE = block used up
    int32_t video_end;  // end of the current video payload (program-stream mode)
    int32_t ps_mode;    // 1 = program stream, 0 = video elementary stream (every byte is video)
};
extern PsReader ps_reader;

// Where blocks come from: the DVD input installs its ps_read_block when it opens; tests install
// their own. Without a source the title has ended. Returns the bytes delivered (a multiple of 2048
// up to the count asked for), 0 at the end of the title, -1 on a read error. `part` tells which
// file of a file list the blocks come from (each file's pictures start after the files before
// it); without it, the first.
using PsBlockSource = int (*)(uint8_t *dest, int count);
using PsPartIndex = int (*)();
// Damaged sectors the source dropped, since the input was last positioned, before `offset` bytes
// into the block it handed last (dvdinput_damage_behind); without it, the source tells of none.
using PsDamageProbe = int64_t (*)(int offset);
void ps_set_block_source(PsBlockSource source, PsPartIndex part = nullptr, PsDamageProbe damage = nullptr);

// The consumers of the payloads. Any entry may be null: that payload is then skipped. The session
// installs the real decoders; tests install sinks.
struct PsConsumers {
    void (*ac3_reset)();
    // Decodes AC-3 bytes; returns the byte count of 16-bit stereo PCM left in *pcm.
    int (*ac3_decode_buffer)(const uint8_t *data, int length, int *first_pending, const uint8_t **pcm);
    // Where the frames of the last call began (sound_marks.h); null: the stamps place no sound.
    const SoundFrameMarks *(*ac3_frame_marks)();
    void (*mpa_reset)();
    // Decodes MPEG audio bytes; stores the stream's sample rate in *rate_out.
    int (*mpa_decode_buffer)(const uint8_t *data, int length, int *rate_out, int *first_pending,
                             const uint8_t **pcm);
    const SoundFrameMarks *(*mpa_frame_marks)();
    // Writes a description ("48000Hz Stereo") of the first audio frame header in data; 1 when found.
    int (*mpa_describe_stream)(char *text, const uint8_t *data, int length);
    void (*subpic_collect)(const uint8_t *data, int length);
    // 48 kHz audio for the 44.1 kHz converter, and audio that goes to the frame queue unchanged.
    void (*resample_push)(int bytes, const uint8_t *data);
    void (*audio_sink_push)(int bytes, const uint8_t *data);
};
void ps_set_consumers(const PsConsumers &consumers);
// The session's decoders: AC-3, MPEG audio, the subpicture collector, the 44.1 kHz converter and the
// frame queue's audio sink. These are the consumers until others are set.
PsConsumers ps_decoder_consumers();

// What the session chose. Set before ps_init; kept until changed.
struct PsSettings {
    int stream_mode = STREAM_VIDEO_AUDIO;
    int audio_wanted = 1;                // the session decodes audio
    int audio_stream = 0;                // stream number 0-7 of the chosen track
    int audio_coding1 = AUDIO_KIND_AC3;  // an AudioKind; AUDIO_KIND_ANY takes any
    int subpic_stream = -1;              // 0-31, -1 none
    int output_kind = 1;  // 48 kHz audio goes through the resampler for kinds other than 0 and 5
    int av_sync = 0;      // drift correction on
    int is_mpeg2 = 1;     // the video stream is MPEG-2 (drift correction applies to it only)
    double frame_rate = 30000.0 / 1001.0;
    // For ps_vob_start_time: the VOB ids and durations of the title's cells (of a file list: one
    // cell per file), in order. ps_settings_take_title fills them.
    int is_file_list = 0;
    std::vector<uint16_t> cell_vob_ids;
    std::vector<double> cell_durations;
};
struct DvdTitle;
void ps_settings_take_title(PsSettings *settings, const DvdTitle *title);
void ps_configure(const PsSettings &settings);

// Labels of the streams met in scan mode. Audio tracks are told apart by coding and stream number
// together (an AC-3 and an MPEG audio stream 0 are two tracks), in the order they were first met;
// subpicture streams by number.
struct PsScanAudio {
    char label[64];
    int coding;  // AUDIO_KIND_AC3, AUDIO_KIND_MPEG or AUDIO_KIND_LPCM
    int stream;  // 0-7
};
struct PsScanLabels {
    int audio_count;
    PsScanAudio audio[24];
    char subpic[32][64];
};
const PsScanLabels &ps_scan_labels();
void ps_clear_scan_labels();

// Empties the block buffer after a seek of the input: the next read starts a new block. The video
// decoder then loads its window through its input (mpeg2_bits_init).
void ps_init();
void ps_next_packet();
void ps_refill_block();
uint8_t ps_read_byte();
uint16_t ps_read_u16();
std::vector<uint8_t> ps_copy_packet();
// Seconds of the title before the current VOB (IFO titles: the cells before the first whose VOB
// id is not below the one the last navigation pack named), or before the current file (file lists).
double ps_vob_start_time();
// The drift check the audio decoders call (through audio_drift_check, which ps_configure points
// here unless a test installed its own) at the first frame of each packet, with the stereo frames
// they produced in the call so far.
void av_drift_check(int sample_rate, int frames_held);

// The next byte of video: moves on to the next video payload or block as needed. Returns 0 once
// the status has stopped reading, so nothing stale enters the window.
uint8_t ps_video_byte();

// Clears the clocks, the per-stream audio state, the LPCM state and the drift check (the session's
// open and resync).
void ps_reset_streams();
// Records the A/V reference at an I picture: its picture counter and the current video clock.
void ps_record_iframe(int picture_counter);
// Decoded sound is kept where the chosen track's time stamps put it (sound_timeline.h): silence
// stands in for sound that is missing (damaged packs, frames that do not decode), and sound that
// would overlap what came before is trimmed. After a seek the placement starts again; with
// `sound_alone` (sound decoded without pictures) it also goes on across the jumps past read errors
// that follow, so that silence stands in for what was jumped.
void ps_restart_sound_timeline(bool sound_alone);
// The frame queue cut or padded the sound to the pictures it holds: the stamps' clock is taken up
// anew from the next stamped sound, and padding of a track that gave sound counts as silence put in.
void ps_sound_realigned(double silence_seconds);
// Stereo frames of decoded sound, and seconds of silence put in for missing sound, since
// ps_clear_sound_counts.
void ps_clear_sound_counts();
int64_t ps_sound_frames();
double ps_gap_silence_seconds();

int32_t ps_audio_clock();
int32_t ps_video_clock();
// Time stamp of the last packet of the chosen subpicture stream that had one, in milliseconds.
int32_t ps_subpic_clock();
uint16_t ps_current_vob_id();
// What the last navigation pack said about the unit it starts: its VOB and cell ids, its time into
// the cell (BCD hours, minutes, seconds, and frames with the frame clock in the top two bits), and
// the presentation time of its first picture (90 kHz). Not valid until a whole pack has been read
// since the last ps_reset_streams.
struct PsNavPoint {
    bool valid = false;
    uint16_t vob_id = 0;
    uint8_t cell_id = 0;
    uint8_t elapsed[4] = {};
    uint32_t start_pts = 0;
};
const PsNavPoint &ps_nav_point();
int32_t ps_pushed_frames();
int32_t ps_correction();
int ps_stream_seen(int n);  // the AudioKind of stream n met so far, AUDIO_KIND_ANY for none
