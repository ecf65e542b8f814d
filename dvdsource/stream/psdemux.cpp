#include "dvdsource/stream/psdemux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvdsource/audio_sink.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/stream/lpcm.h"
#include "dvdsource/stream/navpack.h"
#include "dvdsource/ac3/ac3.h"
#include "dvdsource/mpa/mpa.h"
#include "dvdsource/stream/resample.h"
#include "dvdsource/stream/sound_timeline.h"
#include "dvdsource/status.h"
#include "dvdsource/subpic/subpic.h"

PsReader ps_reader = {{}, PS_BLOCK_SIZE, PS_BLOCK_SIZE, 1};

namespace {

constexpr uint32_t kStartCodePrefix = 0x00000100;
constexpr uint32_t kPackHeader = 0x000001BA;
constexpr uint32_t kSystemHeader = 0x000001BB;
constexpr uint32_t kPrivate1 = 0x000001BD;
constexpr uint32_t kPrivate2 = 0x000001BF;
constexpr uint32_t kVideo = 0x000001E0;

struct DemuxState {
    PsBlockSource source = nullptr;
    PsPartIndex part = nullptr;
    PsDamageProbe damage_probe = nullptr;
    PsConsumers consumers = ps_decoder_consumers();
    PsSettings settings;
    PsScanLabels labels{};

    int32_t packet_length = 0;  // bytes of the current packet still to be read
    uint32_t start_code = 0;
    int32_t private2_count = 0;
    uint16_t current_vob_id = 0;
    // The navigation pack being read: its PCI's start time waits for the DSI that follows.
    bool pci_read = false;
    uint32_t pci_start_pts = 0;
    PsNavPoint nav;

    int32_t audio_clock = 0;
    int32_t video_clock = 0;
    int64_t video_ticks = 0;  // the video clock's stamp in full
    int32_t subpic_clock = 0;
    // The first video time stamp since the last reset: the I picture the session starts from.
    bool video_clock_seen = false;
    int32_t first_video_clock = 0;

    // A/V reference at the last I picture.
    int iframe_pending = 0;
    int iframe_recorded = 0;  // an I picture was recorded since the open or seek
    int32_t iframe_counter = 0;
    int32_t iframe_video_clock = 0;

    int32_t correction = 0;  // bytes: positive = silence to insert, negative = bytes to drop
    int32_t min_error = 0;
    int32_t error_count = 0;
    int32_t pushed_frames = 0;

    int seen[8] = {};
    int ac3_started[8] = {};
    int mpa_started[8] = {};

    int lpcm_started = 0;
    int64_t lpcm_bytes_pushed = 0;
    int64_t lpcm_adjustment = 0;
    // LPCM met before any video time stamp waits here until the first picture's time is known.
    bool lpcm_align_pending = false;
    int32_t lpcm_first_clock = 0;
    std::vector<uint8_t> lpcm_held;
    LpcmFormat lpcm_format;
    bool lpcm_format_ok = false;

    int sample_rate = 48000;

    // Decoded sound is kept where the chosen track's stamps put it (sound_timeline.h). The
    // demultiplexer's resets (after a seek, and after a jump past a read error) start it again,
    // except for sound decoded alone, which keeps the title's timeline across a jump past a read
    // error: the stamps after the jump then say how much silence stands for what was skipped.
    SoundTimeline timeline;
    bool sound_alone = false;
    // Damage was met since the last seek (sectors dropped before the reader's place, frames that
    // did not decode or did not follow each other, bytes passed over looking for a packet): until
    // then the stamps only follow the sound, since stamps that disagree with whole sound are the
    // muxer's way, not lost sound.
    bool damage_met = false;
    bool seeking = false;  // the next reset starts after a seek, not after a jump past a read error
    // The chosen track's packets as fed to the AC-3 or MPEG audio decoder since its reset.
    SoundStampBook stamp_book;
    // The stamp of the chosen track's packet being read, when it had one.
    bool packet_stamped = false;
    int64_t packet_ticks = 0;
    // The pending correction comes from drift correction (not from the start of the sound): it
    // moves the sound against its stamps on purpose.
    bool correction_moves = false;
    // LPCM converted from one packet, handed on together with the stamp of its first access unit.
    std::vector<uint8_t> lpcm_run;

    // Since ps_clear_sound_counts: stereo frames of decoded sound, and seconds of silence put in
    // for sound that was missing.
    int64_t sound_frames = 0;
    double gap_seconds = 0;
};

DemuxState &st()
{
    static DemuxState s;
    return s;
}

PsReader &rd() { return ps_reader; }

int read_block(uint8_t *dest, int count)
{
    // No source yet (no input open): the title has ended.
    return st().source ? st().source(dest, count) : 0;
}

// Bytes of the current block still unread.
int block_left() { return PS_BLOCK_SIZE - rd().read_pos; }

bool ensure_byte()
{
    if (rd().read_pos >= PS_BLOCK_SIZE)
        ps_refill_block();
    return !session_stopped();
}

void skip_bytes(int64_t n)
{
    while (n > 0 && !session_stopped()) {
        if (!ensure_byte())
            return;
        const int take = static_cast<int>(std::min<int64_t>(n, block_left()));
        rd().read_pos += take;
        n -= take;
    }
}

// Skips n bytes of the current packet, no more than it has left.
void skip_in_packet(int32_t n)
{
    DemuxState &s = st();
    n = std::clamp(n, 0, std::max(s.packet_length, 0));
    s.packet_length -= n;
    skip_bytes(n);
}

// Skips what is left of the current packet.
void skip_packet()
{
    DemuxState &s = st();
    if (s.packet_length > 0)
        skip_bytes(s.packet_length);
    s.packet_length = 0;
}

// Takes one byte of the current packet; 0 when the packet is used up.
uint8_t packet_byte()
{
    DemuxState &s = st();
    if (s.packet_length <= 0)
        return 0;
    --s.packet_length;
    return ps_read_byte();
}

// A 33-bit PES time stamp, in 90 kHz ticks.
int64_t read_timestamp_ticks()
{
    const uint64_t b0 = packet_byte();
    const uint64_t hi = (static_cast<uint64_t>(packet_byte()) << 8) | packet_byte();
    const uint64_t lo = (static_cast<uint64_t>(packet_byte()) << 8) | packet_byte();
    return static_cast<int64_t>((((b0 >> 1) & 7u) << 30) | ((hi >> 1) << 15) | (lo >> 1));
}

// The clocks keep the stamp in 32 bits, in milliseconds.
int32_t ticks_to_clock_ms(int64_t ticks) { return static_cast<int32_t>(static_cast<uint32_t>(ticks) / 90u); }

// Reads an MPEG-2 PES header after its first flag byte: the second flag byte, the header length
// and, when present, the PTS (in milliseconds, and in ticks when `ticks` is given). The packet
// length shrinks by what was read.
bool read_pes2_header(int32_t *pts, int64_t *ticks = nullptr)
{
    const uint8_t flags = packet_byte();
    int header = packet_byte();
    header = std::min<int>(header, std::max<int32_t>(st().packet_length, 0));
    bool have = false;
    if ((flags & 0x80) && header >= 5) {
        const int64_t t = read_timestamp_ticks();
        *pts = ticks_to_clock_ms(t);
        if (ticks)
            *ticks = t;
        header -= 5;
        have = true;
    }
    skip_in_packet(header);
    return have;
}

// Hands the next n bytes of the packet to fn in pieces that end at block ends.
template <typename Fn>
void for_each_piece(int32_t n, Fn fn)
{
    DemuxState &s = st();
    n = std::min(n, s.packet_length);
    while (n > 0 && !session_stopped()) {
        if (!ensure_byte())
            return;
        const int take = std::min<int>(n, block_left());
        const uint8_t *p = rd().block + rd().read_pos;
        rd().read_pos += take;
        s.packet_length -= take;
        n -= take;
        fn(p, take);
    }
}

void push_audio(const uint8_t *data, int bytes)
{
    DemuxState &s = st();
    if (bytes <= 0)
        return;
    sound_timeline_handed_on(s.timeline, bytes / 4);
    const int kind = s.settings.output_kind;
    if (s.sample_rate == 48000 && kind != 0 && kind != OUTPUT_KIND_5) {
        if (s.consumers.resample_push)
            s.consumers.resample_push(bytes, data);
    } else if (s.consumers.audio_sink_push) {
        s.consumers.audio_sink_push(bytes, data);
    }
}

// A lead of more than this between audio and video is not a lead but unrelated clocks (a time
// stamp jump or a damaged stamp): filling it with silence would stall the session for minutes.
constexpr int64_t kMaxSilenceFrames = 48000 * 10;

// Returns the frames pushed.
int64_t push_silence(int64_t frames)
{
    static const uint8_t zero[4096] = {};
    frames = std::min(frames, kMaxSilenceFrames);
    for (int64_t left = frames; left > 0;) {
        const int64_t n = std::min<int64_t>(left, sizeof zero / 4);
        push_audio(zero, static_cast<int>(n * 4));
        left -= n;
    }
    return frames;
}

// Hands on a run of decoded sound placed against its stamps (sound_timeline.h): silence first where
// sound is missing before it, its front left out where it overlaps what came before. The first
// `drop` frames are left out in any case. Returns the frames handed on, silence included.
int64_t place_sound(const uint8_t *pcm, int64_t frames, int64_t drop, const SoundStamp *stamp, uint16_t vob)
{
    DemuxState &s = st();
    const int rate = s.sample_rate > 0 ? s.sample_rate : 48000;
    if (stamp && !s.damage_met && s.damage_probe && s.damage_probe(rd().read_pos) > 0)
        s.damage_met = true;
    const SoundPlacement p = sound_timeline_place(s.timeline, rate, vob, frames, drop, stamp, s.damage_met);
    for (int64_t left = p.silence; left > 0;)
        left -= push_silence(left);
    s.gap_seconds += static_cast<double>(p.silence) / rate;
    if (p.drop < frames) {
        push_audio(pcm + p.drop * 4, static_cast<int>((frames - p.drop) * 4));
        s.sound_frames += frames - p.drop;
    }
    return p.silence + frames - p.drop;
}

// Decoded AC-3 or MPEG audio, with the pending correction against the video clock applied.
void deliver_audio(const uint8_t *out, int n, const SoundStamp *stamp, uint16_t vob)
{
    DemuxState &s = st();
    const bool moves = s.correction_moves;
    s.correction_moves = false;
    if (s.correction > 0) {
        const int64_t silence = push_silence(s.correction / 4);
        s.pushed_frames += static_cast<int32_t>(silence);
        if (moves)
            sound_timeline_move(s.timeline, silence);
        s.correction = 0;
    }
    if (-static_cast<int64_t>(s.correction) > n) {
        s.correction += n;
        if (moves)
            sound_timeline_move(s.timeline, -(n / 4));
        s.correction_moves = moves;
        return;
    }
    const int64_t drop = -s.correction / 4;
    if (moves)
        sound_timeline_move(s.timeline, -drop);
    s.correction = 0;
    s.pushed_frames += static_cast<int32_t>(place_sound(out, n / 4, drop, stamp, vob));
}

// Notes a packet of the chosen AC-3 or MPEG audio track about to be fed to its decoder.
void note_sound_packet(int32_t first_frame)
{
    DemuxState &s = st();
    s.stamp_book.note_packet(first_frame, s.packet_stamped, s.packet_ticks, s.current_vob_id);
    s.packet_stamped = false;
}

// Decodes a piece of the chosen track's payload with `decode` and hands its sound on.
template <typename Decode>
void decode_sound_piece(const uint8_t *p, int len, const SoundFrameMarks *(*marks)(), Decode decode)
{
    DemuxState &s = st();
    const uint8_t *pcm = nullptr;
    const int out = decode(p, len, &pcm);
    s.stamp_book.fed(len);
    SoundStamp stamp;
    uint16_t vob = s.current_vob_id;
    const bool stamped = marks && s.stamp_book.stamp_of(*marks(), &stamp, &vob);
    if (s.stamp_book.damaged())
        s.damage_met = true;
    if (out > 0 && pcm)
        deliver_audio(pcm, out, stamped ? &stamp : nullptr, vob);
}

// The scan entry of an audio track, or null when the track was not met yet.
PsScanAudio *scan_entry(int coding, int n)
{
    PsScanLabels &l = st().labels;
    for (int i = 0; i < l.audio_count; ++i)
        if (l.audio[i].coding == coding && l.audio[i].stream == n)
            return &l.audio[i];
    return nullptr;
}

void add_scan_entry(int coding, int n, const char *label)
{
    PsScanLabels &l = st().labels;
    if (scan_entry(coding, n) || l.audio_count >= static_cast<int>(std::size(l.audio)))
        return;
    PsScanAudio &e = l.audio[l.audio_count++];
    std::snprintf(e.label, sizeof e.label, "%s", label);
    e.coding = coding;
    e.stream = n;
}

void add_scan_label(int coding, int n, const char *fmt)
{
    char label[64];
    std::snprintf(label, sizeof label, fmt, n);
    add_scan_entry(coding, n, label);
}

bool chosen_audio(int n, int coding1)
{
    const PsSettings &cfg = st().settings;
    return n == cfg.audio_stream && (cfg.audio_coding1 == 0 || cfg.audio_coding1 == coding1);
}

// The decoder of the chosen track starts again: so do the counts its frames are found by.
void forget_sound_packets() { st().stamp_book.clear(); }

void handle_ac3(int n)
{
    DemuxState &s = st();
    // Frame count, then the first access unit pointer: counted from its own last byte, so 1 is the
    // payload's first byte; 0 when no frame begins in the packet.
    packet_byte();
    const int pointer = packet_byte() << 8;
    const int first_frame = (pointer | packet_byte()) - 1;
    if (s.settings.stream_mode == STREAM_SCAN) {
        add_scan_label(AUDIO_KIND_AC3, n, "[%02d] AC3 audio");
        return;
    }
    if (!s.settings.audio_wanted)
        return;
    if (!s.seen[n])
        s.seen[n] = AUDIO_KIND_AC3;
    if (!chosen_audio(n, AUDIO_KIND_AC3) || !s.consumers.ac3_decode_buffer)
        return;
    if (!s.ac3_started[n]) {
        if (s.consumers.ac3_reset)
            s.consumers.ac3_reset();
        forget_sound_packets();
        s.ac3_started[n] = 1;
    }
    s.sample_rate = 48000;
    if (first_frame < 0 || first_frame >= s.packet_length)
        s.packet_stamped = false;  // no frame begins here for the stamp to belong to
    note_sound_packet(first_frame);
    // DVD packs never put a packet across a block, but other program streams may: the payload is
    // decoded piece by piece, each piece inside the block it is in.
    for_each_piece(s.packet_length, [&](const uint8_t *p, int len) {
        decode_sound_piece(p, len, s.consumers.ac3_frame_marks,
                           [&](const uint8_t *data, int length, const uint8_t **pcm) {
                               int first_pending = 1;
                               return s.consumers.ac3_decode_buffer(data, length, &first_pending, pcm);
                           });
    });
}

// LPCM converted from one packet; `stamp`, when given, is that of its first access unit.
void push_lpcm(const uint8_t *pcm, int out, const SoundStamp *stamp)
{
    DemuxState &s = st();
    if (out <= 0)
        return;
    if (s.lpcm_align_pending) {
        s.lpcm_held.insert(s.lpcm_held.end(), pcm, pcm + out);
        return;
    }
    if (s.lpcm_adjustment < 0 && -s.lpcm_adjustment > out) {
        s.lpcm_adjustment += out;
        return;
    }
    const int64_t skip = s.lpcm_adjustment < 0 ? -s.lpcm_adjustment : 0;
    s.lpcm_adjustment = 0;
    const int64_t before = s.sound_frames;
    place_sound(pcm, out / 4, skip / 4, stamp, s.current_vob_id);
    s.lpcm_bytes_pushed += (s.sound_frames - before) * 4;
}

// Puts the start of the LPCM track in step with the first picture after an open or seek: silence
// in front when the track starts later than that picture, its first samples dropped when earlier.
// (Measuring against the clock of video read while audio was off, as once done, gave a whole
// title time of silence after a seek.)
void align_lpcm()
{
    DemuxState &s = st();
    s.lpcm_align_pending = false;
    s.lpcm_adjustment = static_cast<int64_t>(s.lpcm_first_clock - s.first_video_clock) * 192;
    if (s.lpcm_adjustment > 0) {
        push_silence(s.lpcm_adjustment / 4);
        s.lpcm_adjustment = 0;
    }
    std::vector<uint8_t> held;
    held.swap(s.lpcm_held);
    if (!held.empty())
        push_lpcm(held.data(), static_cast<int>(held.size()), nullptr);
}

void handle_lpcm(int n)
{
    DemuxState &s = st();
    if (s.settings.stream_mode == STREAM_SCAN) {
        add_scan_label(AUDIO_KIND_LPCM, n, "[%02d] LPCM audio");
        return;
    }
    if (!s.settings.audio_wanted || !chosen_audio(n, AUDIO_KIND_LPCM))
        return;
    s.seen[n] = AUDIO_KIND_LPCM;
    // Frame count, first access unit pointer, then emphasis/frame number, format, dynamic range.
    uint8_t header[6];
    for (uint8_t &b : header)
        b = packet_byte();
    LpcmFormat format;
    if (!lpcm_parse_format(header[4], &format))
        return;  // reserved sample size or rate: nothing sensible to decode
    if (!s.lpcm_started) {
        s.sample_rate = 48000;
        s.lpcm_started = 1;
        s.lpcm_first_clock = s.audio_clock;
        s.lpcm_align_pending = true;
        if (s.video_clock_seen)
            align_lpcm();
    }
    s.sample_rate = 48000;
    // The pointer counts from its own last byte, past the three bytes of the header after it: the
    // stamp is that of the access unit at this offset of the samples.
    const int first_unit = ((header[1] << 8) | header[2]) - 4;
    const bool stamped = s.packet_stamped && first_unit >= 0 && first_unit < s.packet_length;
    s.packet_stamped = false;
    SoundStamp stamp;
    stamp.ticks = s.packet_ticks;
    stamp.at = -1;
    std::vector<uint8_t> &run = s.lpcm_run;
    run.clear();
    const auto convert = [&](const uint8_t *p, int len) {
        const int out = lpcm_convert(p, len, format);
        const uint8_t *pcm = reinterpret_cast<const uint8_t *>(lpcm_pcm_out());
        if (out > 0)
            run.insert(run.end(), pcm, pcm + out);
    };
    int read = 0;
    for_each_piece(s.packet_length, [&](const uint8_t *p, int len) {
        // Converted in two parts around the stamped access unit: what comes out of the first part
        // is sound from before it.
        const int split = stamped && stamp.at < 0 ? first_unit - read : -1;
        if (split >= 0 && split < len) {
            convert(p, split);
            stamp.at = static_cast<int64_t>(run.size() / 4);
            convert(p + split, len - split);
        } else {
            convert(p, len);
        }
        read += len;
    });
    push_lpcm(run.data(), static_cast<int>(run.size()), stamp.at >= 0 ? &stamp : nullptr);
}

void handle_private1()
{
    DemuxState &s = st();
    s.packet_length = ps_read_u16();
    packet_byte();  // first flag byte
    int32_t pts = 0;
    int64_t ticks = 0;
    const bool have_pts = read_pes2_header(&pts, &ticks);
    const uint8_t sub = packet_byte();
    s.packet_stamped = false;
    if (sub >= SUBSTREAM_AC3_FIRST && sub <= SUBSTREAM_AC3_LAST) {
        // Only the chosen track's stamps move the audio clock: a subpicture or another track's
        // stamp would set it to a time the decoded audio does not have.
        if (have_pts && chosen_audio(sub - SUBSTREAM_AC3_FIRST, AUDIO_KIND_AC3)) {
            s.audio_clock = pts;
            s.packet_stamped = true;
            s.packet_ticks = ticks;
        }
        handle_ac3(sub - SUBSTREAM_AC3_FIRST);
    } else if (sub >= SUBSTREAM_LPCM_FIRST && sub <= SUBSTREAM_LPCM_LAST) {
        if (have_pts && chosen_audio(sub - SUBSTREAM_LPCM_FIRST, AUDIO_KIND_LPCM)) {
            s.audio_clock = pts;
            s.packet_stamped = true;
            s.packet_ticks = ticks;
        }
        handle_lpcm(sub - SUBSTREAM_LPCM_FIRST);
    } else if (sub >= SUBSTREAM_DTS_FIRST && sub <= SUBSTREAM_DTS_LAST) {
        if (s.settings.stream_mode != STREAM_SCAN && sub - SUBSTREAM_DTS_FIRST == s.settings.audio_stream)
            s.seen[sub - SUBSTREAM_DTS_FIRST] = AUDIO_KIND_DTS;  // DTS is not decoded
    } else if (sub >= SUBSTREAM_SUBPIC_FIRST && sub <= SUBSTREAM_SUBPIC_LAST) {
        const int n = sub - SUBSTREAM_SUBPIC_FIRST;
        if (s.settings.stream_mode == STREAM_SCAN) {
            if (!s.labels.subpic[n][0])
                std::snprintf(s.labels.subpic[n], sizeof s.labels.subpic[n], "[%02d] subtitle", n);
        } else if (n == s.settings.subpic_stream && s.consumers.subpic_collect) {
            if (have_pts)
                s.subpic_clock = pts;
            for_each_piece(s.packet_length,
                           [&](const uint8_t *p, int len) { s.consumers.subpic_collect(p, len); });
        }
    }
    skip_packet();
}

void decode_mpa()
{
    DemuxState &s = st();
    note_sound_packet(-1);
    for_each_piece(s.packet_length, [&](const uint8_t *p, int len) {
        decode_sound_piece(
            p, len, s.consumers.mpa_frame_marks, [&](const uint8_t *data, int length, const uint8_t **pcm) {
                int first_pending = 1;
                int rate = 0;
                const int out = s.consumers.mpa_decode_buffer(data, length, &rate, &first_pending, pcm);
                if (rate > 0)
                    s.sample_rate = rate;
                return out;
            });
    });
}

void handle_mpeg_audio(int u)
{
    DemuxState &s = st();
    s.packet_length = ps_read_u16();
    if (s.settings.stream_mode == STREAM_SCAN) {
        if (!scan_entry(AUDIO_KIND_MPEG, u) && s.consumers.mpa_describe_stream) {
            std::vector<uint8_t> copy = ps_copy_packet();
            char text[64] = {};
            if (!copy.empty() &&
                s.consumers.mpa_describe_stream(text, copy.data(), static_cast<int>(copy.size()))) {
                char label[64];
                std::snprintf(label, sizeof label, "[%02d] MPA (%.40s)", u, text);
                add_scan_entry(AUDIO_KIND_MPEG, u, label);
            }
        }
        skip_packet();
        return;
    }
    s.packet_stamped = false;
    uint8_t b = packet_byte();
    if ((b & 0xC0) == 0x80) {
        if (u != s.settings.audio_stream) {
            skip_packet();
            return;
        }
        s.seen[u] = AUDIO_KIND_MPEG;
        int32_t pts = 0;
        int64_t ticks = 0;
        if (read_pes2_header(&pts, &ticks) && chosen_audio(u, AUDIO_KIND_MPEG)) {
            s.audio_clock = pts;
            s.packet_stamped = true;
            s.packet_ticks = ticks;
        }
    } else {
        // MPEG-1 packet header: stuffing, an optional buffer field, then the time stamp field.
        while (b == 0xFF && s.packet_length > 0)
            b = packet_byte();
        if ((b & 0xC0) == 0x40) {
            packet_byte();
            b = packet_byte();
        }
        if ((b & 0xF0) == 0x20) {
            skip_in_packet(4);
        } else if ((b & 0xF0) == 0x30) {
            skip_in_packet(9);
        } else if (b != 0x0F) {
            skip_packet();
            return;
        }
    }
    // Only the chosen stream is decoded: two MPEG audio streams must not mix into one output.
    if (!s.consumers.mpa_decode_buffer || u != s.settings.audio_stream) {
        skip_packet();
        return;
    }
    if (s.mpa_started[u]) {
        decode_mpa();
    } else if (s.settings.audio_wanted && chosen_audio(u, 3)) {
        if (s.consumers.mpa_reset)
            s.consumers.mpa_reset();
        forget_sound_packets();
        s.mpa_started[u] = 1;
        decode_mpa();
    }
    skip_packet();
}

// Returns true with the reader at the video payload.
bool handle_video()
{
    DemuxState &s = st();
    PsReader &r = rd();
    s.packet_length = ps_read_u16();
    if (session_stopped())
        return false;
    uint8_t b = packet_byte();
    if ((b & 0xC0) == 0x80) {
        int32_t pts = 0;
        if (read_pes2_header(&pts, &s.video_ticks)) {
            s.video_clock = pts;
            if (!s.video_clock_seen) {
                s.video_clock_seen = true;
                s.first_video_clock = pts;
                if (s.lpcm_align_pending)
                    align_lpcm();
            }
        }
    } else {
        while (b == 0xFF && s.packet_length > 0)
            b = packet_byte();
        if ((b & 0xC0) == 0x40) {
            packet_byte();
            b = packet_byte();
        }
        int extra = -1;
        if ((b & 0xF0) == 0x20)
            extra = 4;
        else if ((b & 0xF0) == 0x30)
            extra = 9;
        else if (b == 0x0F)
            extra = 0;
        if (extra < 0) {
            skip_packet();
            return false;
        }
        skip_in_packet(extra);
    }
    if (session_stopped())
        return false;
    // The payload is what is left of the packet; a header longer than the packet leaves none.
    r.video_end = r.read_pos + std::max(0, s.packet_length);
    s.packet_length = 0;
    return true;
}

// A navigation pack's PCI, then its DSI: where the reader is in the title, to the cell.
void read_pci()
{
    DemuxState &s = st();
    const std::vector<uint8_t> payload = ps_copy_packet();
    s.pci_read = nav_pci_start(payload.data(), payload.size(), &s.pci_start_pts);
}

void read_dsi()
{
    DemuxState &s = st();
    const std::vector<uint8_t> payload = ps_copy_packet();
    const NavDsi d = nav_dsi_read(payload.data(), payload.size());
    if (d.has_vob_id)
        s.current_vob_id = d.vob_id;
    if (!d.complete || !s.pci_read)
        return;
    PsNavPoint &n = s.nav;
    n.vob_id = d.vob_id;
    n.cell_id = d.cell_id;
    std::memcpy(n.elapsed, d.elapsed, sizeof n.elapsed);
    n.start_pts = s.pci_start_pts;
    n.valid = true;
}

}  // namespace

void ps_set_block_source(PsBlockSource source, PsPartIndex part, PsDamageProbe damage)
{
    st().source = source;
    st().part = part;
    st().damage_probe = damage;
}
void ps_set_consumers(const PsConsumers &consumers) { st().consumers = consumers; }
void ps_configure(const PsSettings &settings)
{
    st().settings = settings;
    st().seeking = true;  // a session configured anew starts clean
    audio_drift_check_set_default(
        [](int sample_rate, int frames_held, void *) { av_drift_check(sample_rate, frames_held); }, nullptr);
}
const PsScanLabels &ps_scan_labels() { return st().labels; }
void ps_clear_scan_labels() { st().labels = PsScanLabels{}; }

void ps_refill_block()
{
    PsReader &r = rd();
    const int got = read_block(r.block, PS_BLOCK_SIZE);
    if (got <= 0) {
        session_status = got == 0 ? STATUS_END : STATUS_READ_ERROR;
        // Nothing stale may be read again as if it were new data.
        std::memset(r.block, 0, sizeof r.block);
    } else if (got < PS_BLOCK_SIZE) {
        // The last sector of a title with an odd sector count: zeros behind it hold no start
        // code, so the search runs into the end of input after it.
        std::memset(r.block + got, 0, PS_BLOCK_SIZE - got);
    }
    r.read_pos -= PS_BLOCK_SIZE;
    if (r.read_pos < 0)
        r.read_pos = 0;
    if (r.ps_mode)
        r.video_end -= PS_BLOCK_SIZE;
}

uint8_t ps_read_byte()
{
    if (!ensure_byte())
        return 0;
    return rd().block[rd().read_pos++];
}

uint16_t ps_read_u16()
{
    const uint16_t hi = ps_read_byte();
    return static_cast<uint16_t>((hi << 8) | ps_read_byte());
}

std::vector<uint8_t> ps_copy_packet()
{
    std::vector<uint8_t> copy;
    copy.reserve(std::max(0, st().packet_length));
    for_each_piece(st().packet_length,
                   [&](const uint8_t *p, int len) { copy.insert(copy.end(), p, p + len); });
    return copy;
}

void ps_next_packet()
{
    DemuxState &s = st();
    bool after_pack_header = false;
    while (!session_stopped()) {
        uint32_t code = static_cast<uint32_t>(ps_read_u16()) << 16;
        code |= ps_read_u16();
        // Packets follow each other in a whole stream; only the rest of a pack header (read in
        // part) and its stuffing are passed over on the way to the next, and the zeros that fill
        // the block after the title's last sector.
        if ((code & 0xFFFFFF00u) != kStartCodePrefix && code != 0 && !after_pack_header && !session_stopped())
            s.damage_met = true;
        after_pack_header = false;
        while ((code & 0xFFFFFF00u) != kStartCodePrefix && !session_stopped())
            code = (code << 8) | ps_read_byte();
        if (session_stopped())
            return;
        s.start_code = code;
        s.packet_length = 0;
        if (code == kPackHeader) {
            skip_bytes(8);
            s.private2_count = 0;
            after_pack_header = true;
            s.pci_read = false;
        } else if (code == kPrivate2) {
            s.packet_length = ps_read_u16();
            if (++s.private2_count == 1)
                read_pci();
            else if (s.private2_count == 2)
                read_dsi();
            skip_packet();
        } else if (code == kPrivate1) {
            handle_private1();
        } else if (code >= (kStartCodePrefix | MPEG_AUDIO_STREAM_FIRST) &&
                   code <= (kStartCodePrefix | MPEG_AUDIO_STREAM_LAST)) {
            handle_mpeg_audio(static_cast<int>(code - (kStartCodePrefix | MPEG_AUDIO_STREAM_FIRST)));
        } else if (code == kVideo) {
            if (handle_video())
                return;
        } else if (code >= kSystemHeader) {
            s.packet_length = ps_read_u16();
            skip_packet();
        }
        // Lower codes are passed over; the search goes on after them.
    }
}

uint8_t ps_video_byte()
{
    PsReader &r = rd();
    if (r.ps_mode) {
        while (r.read_pos >= r.video_end && !session_stopped())
            ps_next_packet();
    }
    if (session_stopped())
        return 0;
    if (r.read_pos >= PS_BLOCK_SIZE) {
        ps_refill_block();
        if (session_stopped())
            return 0;
    }
    return r.block[r.read_pos++];
}

void ps_init()
{
    PsReader &r = rd();
    r.read_pos = PS_BLOCK_SIZE;
    r.video_end = PS_BLOCK_SIZE;
    st().packet_length = 0;
    st().private2_count = 0;
}

void ps_reset_streams()
{
    DemuxState &s = st();
    s.audio_clock = s.video_clock = s.subpic_clock = 0;
    s.video_clock_seen = false;
    s.first_video_clock = 0;
    s.lpcm_align_pending = false;
    s.lpcm_first_clock = 0;
    s.lpcm_held.clear();
    s.iframe_pending = 0;
    s.iframe_recorded = 0;
    s.iframe_counter = 0;
    s.iframe_video_clock = 0;
    s.correction = s.min_error = s.error_count = s.pushed_frames = 0;
    std::fill(std::begin(s.seen), std::end(s.seen), 0);
    std::fill(std::begin(s.ac3_started), std::end(s.ac3_started), 0);
    std::fill(std::begin(s.mpa_started), std::end(s.mpa_started), 0);
    s.lpcm_started = 0;
    s.lpcm_bytes_pushed = 0;
    s.lpcm_adjustment = 0;
    s.sample_rate = 48000;
    s.nav = PsNavPoint{};
    lpcm_reset();
    forget_sound_packets();
    s.packet_stamped = false;
    s.correction_moves = false;
    // Pictures and sound start again together; sound alone keeps its timeline over the jump. A
    // reset that no seek asked for is such a jump: what lies behind it is lost.
    if (!s.sound_alone)
        sound_timeline_restart(s.timeline);
    s.damage_met = !s.seeking;
    s.seeking = false;
}

void ps_record_iframe(int picture_counter)
{
    DemuxState &s = st();
    s.iframe_pending = 1;
    s.iframe_recorded = 1;
    s.iframe_counter = picture_counter;
    s.iframe_video_clock = s.video_clock;
    // The first picture handed out after a seek is this one, with the first sound: where the
    // stamps' clock meets the sound, should the sound that comes first be damaged.
    if (!s.timeline.anchored && s.timeline.pos == 0)
        sound_timeline_set_clock(s.timeline, s.video_ticks, s.current_vob_id);
}

void ps_restart_sound_timeline(bool sound_alone)
{
    DemuxState &s = st();
    s.sound_alone = sound_alone;
    sound_timeline_restart(s.timeline);
    s.damage_met = false;
    s.seeking = true;
}

void ps_sound_realigned(double silence_seconds)
{
    DemuxState &s = st();
    sound_timeline_forget_clock(s.timeline);
    // Silence for pictures of a track that gives no sound at all is told as that track's absence.
    if (s.sound_frames > 0)
        s.gap_seconds += std::max(silence_seconds, 0.0);
}

void ps_clear_sound_counts()
{
    st().sound_frames = 0;
    st().gap_seconds = 0;
}

int64_t ps_sound_frames() { return st().sound_frames; }
double ps_gap_silence_seconds() { return st().gap_seconds; }

void ps_settings_take_title(PsSettings *settings, const DvdTitle *title)
{
    settings->cell_vob_ids.clear();
    settings->cell_durations.clear();
    settings->is_file_list = title ? title->is_file_list : 0;
    if (!title || !title->cells)
        return;
    for (int c = 0; c < title->cell_count; ++c) {
        settings->cell_vob_ids.push_back(title->cells[c].vob_id);
        settings->cell_durations.push_back(title->cells[c].duration);
    }
}

double ps_vob_start_time()
{
    const DemuxState &s = st();
    const PsSettings &cfg = s.settings;
    double sum = 0.0;
    const size_t n = cfg.cell_durations.size();
    if (cfg.is_file_list) {
        const int file = s.part ? s.part() : 0;
        for (size_t i = 0; i < n && static_cast<int>(i) < file; ++i)
            sum += cfg.cell_durations[i];
        return sum;
    }
    for (size_t i = 0; i < n && i < cfg.cell_vob_ids.size(); ++i) {
        if (cfg.cell_vob_ids[i] >= s.current_vob_id)
            break;
        sum += cfg.cell_durations[i];
    }
    return sum;
}

void av_drift_check(int sample_rate, int frames_held)
{
    DemuxState &s = st();
    if (!s.iframe_pending)
        return;
    const int64_t per_ms = sample_rate == 48000 ? 192 : 176;
    const int64_t offset = static_cast<int64_t>(s.audio_clock - s.iframe_video_clock) * per_ms / 4;
    const double rate = s.settings.frame_rate > 0.0 ? s.settings.frame_rate : 1.0;
    const int64_t expected = static_cast<int64_t>(s.iframe_counter * static_cast<double>(sample_rate) / rate);
    int64_t correction = 0;
    if (s.iframe_counter == 0) {
        correction = offset;
    } else if (s.settings.av_sync && s.settings.is_mpeg2) {
        const int64_t error = expected - (s.pushed_frames + frames_held) + offset;
        if (s.error_count == 0 || std::llabs(error) < std::llabs(s.min_error))
            s.min_error = static_cast<int32_t>(std::clamp<int64_t>(error, INT32_MIN, INT32_MAX));
        if (++s.error_count == 4) {
            if (std::abs(static_cast<int64_t>(s.min_error)) > 1500)
                correction = s.min_error;
            s.error_count = 0;
        }
    }
    s.correction = static_cast<int32_t>(std::clamp<int64_t>(correction * 4, INT32_MIN / 2, INT32_MAX / 2));
    s.correction_moves = s.iframe_counter != 0 && s.correction != 0;
    s.iframe_pending = 0;
}

int32_t ps_audio_clock() { return st().audio_clock; }
int32_t ps_video_clock() { return st().video_clock; }
int32_t ps_subpic_clock() { return st().subpic_clock; }
uint16_t ps_current_vob_id() { return st().current_vob_id; }
const PsNavPoint &ps_nav_point() { return st().nav; }
int32_t ps_pushed_frames() { return st().pushed_frames; }
int32_t ps_correction() { return st().correction; }
int ps_stream_seen(int n) { return n >= 0 && n < 8 ? st().seen[n] : 0; }
