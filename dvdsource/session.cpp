#include "dvdsource/session.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/lang.h"
#include "dvdsource/ac3/ac3.h"
#include "dvdsource/audio_sink.h"
#include "dvdsource/disc/title_time.h"
#include "dvdsource/stream/dvdinput.h"
#include "common/host.h"
#include "dvdsource/mpa/mpa.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/stream/resample.h"
#include "dvdsource/status.h"
#include "dvdsource/subpic/subpic.h"

static double dvdsrc_subtitle_time(int number);

namespace {

constexpr int kMaxParts = 20;
constexpr int kPulldownLookahead = 10;

struct SessionState {
    bool open = false;
    // What the caller chose.
    int audio_stream = 0;
    int audio_coding1 = AUDIO_KIND_ANY;  // the coding + 1
    int subpic_stream = -1;
    int subpic_offset = 0;
    int subpic_colour_mode = 1;
    int output_kind = OUTPUT_KIND_1;
    int target_rate_index = 2;
    int pulldown_detect = 1;
    int pulldown_start = 0;
    double audio_gain = 3.0;
    int title_index = 0;
    int angle = 1;
    int decoder_variant = 1;
    int av_sync = 0;
    int field_mode = 3;
    int surround_downmix = 1;
    std::string ac3_file_name;
    bool audio_wanted = true;
    // What the stream gave.
    double source_rate = 0.0;
    int pulldown = 0;
    int width = 0, height = 0, chroma_format = 0;
    std::vector<DvdCell> cells;
    uint8_t palette[16][3] = {};
    // A/V reference at the last I picture.
    int iframe_counter = 0;
    int32_t iframe_clock = 0;
    // Title time: where the cells start (real seconds), what the navigation packs read so far say
    // a VOB's time stamps are behind the title's time, the stamp of the title's first picture (for
    // a source without navigation packs), and the title time of the picture decoding started from
    // at the last open or seek (-1 unknown).
    std::vector<double> cell_bounds;
    double time_scale = 1.0;
    std::map<uint16_t, double> vob_offsets;
    bool first_stamp_known = false;
    int32_t first_stamp = 0;
    bool anchor_pending = false;
    double anchor_time = -1.0;
};

SessionState &st()
{
    static SessionState s;
    return s;
}

int stream_mode = STREAM_VIDEO_AUDIO;
// The input's count of skipped sectors as the last session closed: a run asks for it after the
// end of the title has closed the session.
int64_t skipped_before_close = 0;
// Where the pictures read since the last open or seek ended, as the session closed: a run asks for
// it after the end of the title has closed the session.
double pictures_end_before_close = -1.0;

// Groups of pictures whose pictures did not all come: each picture's temporal reference is its
// place in its group, counted from 0, so a group whose references leave a hole lost a picture (a
// picture header destroyed inside a sector that still read). A group not numbered from 0 (an
// encoder's own way, or its first picture lost) is not judged: no clean disc is taken for damaged.
struct GapWatch {
    unsigned group = 0;      // the decoder's count of group headers at the group being watched
    bool judged = false;     // the group is watched from its start
    std::bitset<1024> seen;  // its temporal references met
    int highest = -1;
    int64_t gaps = 0;  // since the open
};
GapWatch gap_watch;

// The group being read from wherever decoding starts is not judged.
void watch_from_here()
{
    gap_watch.group = mpeg2_dec.gop_headers;
    gap_watch.judged = false;
    gap_watch.seen.reset();
    gap_watch.highest = -1;
}

void watch_picture()
{
    GapWatch &w = gap_watch;
    if (mpeg2_dec.gop_headers != w.group) {
        if (w.judged && w.seen.test(0) && w.seen.count() < static_cast<size_t>(w.highest) + 1)
            ++w.gaps;
        w.group = mpeg2_dec.gop_headers;
        w.judged = true;
        w.seen.reset();
        w.highest = -1;
    }
    const int r = mpeg2_dec.temporal_reference & 1023;
    w.seen.set(static_cast<size_t>(r));
    w.highest = std::max(w.highest, r);
}

// ---- the decoders behind the demultiplexer ----

void queue_picture_sink(void *, uint8_t *const planes[3], int number)
{
    dvdsrc_queue_picture(planes, number);
}
void queue_audio_sink(int bytes, const void *data, void *) { dvdsrc_queue_audio(bytes, data); }

double subpic_clock() { return ps_vob_start_time() + ps_subpic_clock() * 0.001; }

void connect_decoders()
{
    ps_set_consumers(ps_decoder_consumers());
    dvdsrc_set_picture_sink(queue_picture_sink, nullptr);
    audio_sink_install(queue_audio_sink, nullptr);
    subpic_set_clock(subpic_clock);
}

void disconnect_decoders()
{
    ps_set_consumers(ps_decoder_consumers());
    dvdsrc_set_picture_sink(nullptr, nullptr);
    audio_sink_install(nullptr, nullptr);
    subpic_set_clock(nullptr);
}

// ---- video bytes from the demultiplexer ----

// Restarts the stream reader at the input's position; the decoder loads its window through the
// reader's video input.
void restart_reader()
{
    ps_init();
    mpeg2_set_input_ps();
}

// The first read of an open: decides whether the input is a program stream (its first start code
// is a pack header) or video alone, and leaves the reader at the start of the first block.
void start_reader_detecting_mode()
{
    PsReader &r = ps_reader;
    r.ps_mode = 0;
    ps_init();
    ps_refill_block();
    bool pack = false;
    for (int i = 0; i + 3 < PS_BLOCK_SIZE; ++i) {
        if (r.block[i] == 0 && r.block[i + 1] == 0 && r.block[i + 2] == 1) {
            pack = r.block[i + 3] == 0xBA;
            break;
        }
    }
    r.read_pos = 0;
    if (pack) {
        r.ps_mode = 1;
        r.video_end = 0;  // the packet walk begins with the block's first pack
    }
    mpeg2_set_input_ps();
}

// Seconds into its cell that a navigation pack's time gives (BCD, the frame clock in the top two
// bits of the last byte; NTSC frames count 30 to a second of 1.001 s); -1 for a clock it does not
// name.
double nav_elapsed_seconds(const uint8_t e[4])
{
    const auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    const int clock = (e[3] >> 6) == 1 ? 25 : (e[3] >> 6) == 3 ? 30 : 0;
    if (!clock)
        return -1.0;
    const int64_t frames =
        (static_cast<int64_t>(bcd(e[0])) * 3600 + bcd(e[1]) * 60 + bcd(e[2])) * clock + bcd(e[3] & 0x3F);
    return clock == 30 ? static_cast<double>(frames) * 1001.0 / 30000.0 : static_cast<double>(frames) / 25.0;
}

// The last navigation pack ties its VOB's time stamps to the title's time: where its cell starts,
// plus its time into the cell, is the stamp of its unit's first picture.
void learn_vob_offset()
{
    SessionState &s = st();
    const PsNavPoint &n = ps_nav_point();
    if (!n.valid)
        return;
    const double elapsed = nav_elapsed_seconds(n.elapsed);
    for (size_t i = 0; i < s.cells.size() && i + 1 < s.cell_bounds.size(); ++i) {
        if (s.cells[i].vob_id != n.vob_id || s.cells[i].cell_id != n.cell_id || s.cells[i].cell_id == 0)
            continue;
        if (elapsed >= 0)
            s.vob_offsets[n.vob_id] = s.cell_bounds[i] + elapsed - n.start_pts / 90000.0;
        return;
    }
}

// The title time of a video time stamp (ms): by what the navigation packs said of its VOB, else
// (no packs: a file list, a bare program stream) by the stamp of the title's first picture after
// the files or VOBs before this one. False when neither is known.
bool stamp_title_time(int32_t stamp, double *seconds)
{
    SessionState &s = st();
    const PsNavPoint &n = ps_nav_point();
    uint16_t vob = n.valid ? n.vob_id : 0;
    if (!n.valid) {
        const int cell = dvdinput_current_cell();
        if (cell >= 0 && static_cast<size_t>(cell) < s.cells.size())
            vob = s.cells[static_cast<size_t>(cell)].vob_id;
    }
    const auto known = s.vob_offsets.find(vob);
    if (known != s.vob_offsets.end()) {
        *seconds = stamp * 0.001 + known->second;
        return true;
    }
    if (!s.first_stamp_known)
        return false;
    *seconds = ps_vob_start_time() * s.time_scale + (stamp - s.first_stamp) * 0.001;
    return true;
}

// The pictures' rate as the exact ratio it stands for (the sequence header's rate is kept in
// single precision, off by a few parts in a billion).
double picture_rate()
{
    const double rate = st().source_rate;
    for (const FrameRate &r : kTargetRates)
        if (std::abs(rate - static_cast<double>(r.num) / r.den) < 0.001)
            return static_cast<double>(r.num) / r.den;
    return rate;
}

// A known time on the pictures' own grid: k / rate for the nearest whole k from 0 (the stamps are
// kept in whole milliseconds, a title's first picture may come out a hair before its start).
double on_picture_grid(double seconds, bool known)
{
    const double rate = picture_rate();
    if (!known)
        return -1.0;
    if (!(rate > 0.0))
        return std::max(seconds, 0.0);
    return static_cast<double>(std::max<int64_t>(std::llround(seconds * rate), 0)) / rate;
}

void record_iframe()
{
    SessionState &s = st();
    s.iframe_counter = mpeg2_dec.frame_counter;
    s.iframe_clock = ps_video_clock();
    ps_record_iframe(mpeg2_dec.frame_counter);
    if (!s.first_stamp_known) {
        s.first_stamp_known = true;
        s.first_stamp = s.iframe_clock;
    }
    learn_vob_offset();
    // The first I picture after an open or a seek is the first picture handed out: the pictures
    // after it are timed from it.
    if (s.anchor_pending) {
        s.anchor_pending = false;
        double seconds = 0;
        const bool known = stamp_title_time(s.iframe_clock, &seconds);
        s.anchor_time = on_picture_grid(seconds, known);
    }
}

// Positions at a sector and decodes the first I picture, skips the B pictures that follow it (they
// may predict from a picture before it) and decodes the next picture. False when any step fails.
bool start_at(int64_t sector)
{
    st().anchor_pending = true;
    st().anchor_time = -1.0;
    if (dvdinput_seek(sector) < 0)
        return false;
    session_status = STATUS_OK;
    restart_reader();
    mpeg2_restart_pictures();
    do {
        if (!mpeg2_next_picture())
            return false;
    } while (mpeg2_dec.picture_coding_type != PIC_I);
    record_iframe();
    mpeg2_decode_picture();
    if (session_stopped())
        return false;
    do {
        if (!mpeg2_next_picture())
            return false;
    } while (mpeg2_dec.picture_coding_type == PIC_B);
    if (mpeg2_dec.picture_coding_type == PIC_I)
        record_iframe();
    mpeg2_decode_picture();
    watch_from_here();
    return !session_stopped();
}

TitleTable *input_table()
{
    TitleTable *t = dvdinput_title_table();
    return t ? t : title_table_get();
}

void show_cant_read(const char *path)
{
    char text[600];
    std::snprintf(text, sizeof text, "%s \"%s\"", lang_message(13), path ? path : "");
    ui_show_error_once(text);
}

// Angles the title's cells offer: 1 outside angle blocks.
int title_angles(const DvdTitle &t)
{
    int n = 1;
    for (int c = 0; c < t.cell_count; ++c)
        n = std::max(n, t.cells[c].angle_flags >> 4);
    return n;
}

const char *audio_question(int coding1)
{
    switch (coding1 - 1) {  // back to the title table's coding
    case 1:
    case 5:  // codings without a name
        return "Unknow DVD Audio. Do you want to Continue?";
    case AUDIO_CODING_MPEG2X:
        return "Detect DVD Audio format is MPEG2 extension. Do you want to Continue?";
    case AUDIO_CODING_DTS:
        return "Detect DVD Audio format is DTS. Do you want to Continue?";
    default:
        return nullptr;
    }
}

int output_rate_for_kind(int kind)
{
    return kind == OUTPUT_KIND_1 || kind == OUTPUT_KIND_2 || kind == OUTPUT_KIND_4 ? 44100 : 48000;
}

}  // namespace

void dvdsrc_start_reader() { start_reader_detecting_mode(); }

int dvdsrc_detect_pulldown(int pulldown_start, int *budget, int *pictures)
{
    int pulldown = pulldown_start;
    while (!pulldown && *budget > 0) {
        if (!mpeg2_next_picture())
            break;
        --*budget;
        ++*pictures;
        pulldown = mpeg2_dec.repeat_first_field;
    }
    // Running out of pictures here is no failure: the stream is just short.
    session_status = STATUS_OK;
    return pulldown ? 1 : 0;
}

void dvdsrc_set_stream_mode(int mode) { stream_mode = mode; }
int dvdsrc_stream_mode() { return stream_mode; }

namespace {

// The caller's choices, kept for the decoding that follows.
void take_choices(const SourceSettings &r)
{
    SessionState &s = st();
    s.ac3_file_name.assign(r.ac3_file_name, strnlen(r.ac3_file_name, sizeof r.ac3_file_name));
    s.decoder_variant = r.decoder_variant == 0 ? 1 : r.decoder_variant;
    s.audio_stream = r.audio_stream;
    s.audio_coding1 = r.audio_coding + 1;
    s.subpic_stream = r.subpic_stream;
    s.subpic_offset = r.subpic_offset;
    s.subpic_colour_mode = r.subpic_colour_mode;
    s.output_kind = r.output_kind_index + 1;
    s.target_rate_index = r.target_rate_index;
    s.pulldown_detect = r.pulldown_detect;
    s.pulldown_start = r.pulldown_start;
    s.audio_gain = r.audio_gain;
    s.title_index = r.title_index;
    s.angle = r.angle;
    s.av_sync = r.av_sync;
    s.field_mode = r.field_mode;
    s.surround_downmix = r.surround_downmix;
}

// The title to open, once the part list, title, angle and rate are within bounds; null after
// showing why they are not. Nothing is opened before this.
DvdTitle *checked_title(const SourceSettings &r)
{
    if (r.part_count <= 0 || r.part_count > kMaxParts) {
        ui_show_error_once(lang_message(13));
        return nullptr;
    }
    for (int i = 0; i < r.part_count; ++i) {
        if (!r.part_paths[i]) {
            ui_show_error_once(lang_message(13));
            return nullptr;
        }
    }
    TitleTable *table = input_table();
    if (!table || r.title_index < 0 || r.title_index >= table->count || r.target_rate_index < 0 ||
        r.target_rate_index > 4) {
        show_cant_read(r.part_paths[0]);
        return nullptr;
    }
    DvdTitle &title = table->titles[r.title_index];
    if (r.angle < 0 || r.angle > 15 || r.angle > title_angles(title) || title.cell_count <= 0 ||
        !title.cells) {
        show_cant_read(r.part_paths[0]);
        return nullptr;
    }
    return &title;
}

// An AC-3 file needs an AC-3 track; a track of a coding the decoders do not know goes on only when
// the user says so (and is then decoded as whatever its packets turn out to be).
bool audio_accepted(int audio_coding)
{
    SessionState &s = st();
    if (s.output_kind == OUTPUT_KIND_AC3_FILE && audio_coding != AUDIO_CODING_AC3) {
        ui_show_error_once(lang_message(2));
        return false;
    }
    if (stream_mode != STREAM_VIDEO_ONLY) {
        if (const char *question = audio_question(s.audio_coding1)) {
            s.audio_coding1 = AUDIO_KIND_ANY;
            if (ui_message_box(nullptr, question, "Warning", MB_YESNO | MB_ICONWARNING) == IDNO)
                return false;
        }
    }
    s.audio_wanted = stream_mode != STREAM_VIDEO_ONLY || s.output_kind == OUTPUT_KIND_AC3_FILE;
    return true;
}

// Connects the decoders and opens the input on the title's parts.
bool open_input(const SourceSettings &r, const DvdTitle &title)
{
    SessionState &s = st();
    dvdsrc_queue_release();
    connect_decoders();
    ac3_set_output_settings(r.audio_gain, r.surround_downmix);
    resample_set_output_kind(s.output_kind);
    if (!dvdinput_open(r.part_count, r.part_paths, r.read_mode, r.raw_drive, r.angle, r.title_index,
                       r.read_buffer_mib, 0, r.filter_switch))
        return false;
    // The input has applied the angle to the title's cells.
    s.cells.assign(title.cells, title.cells + title.cell_count);
    s.cell_bounds = title_cell_bounds(title);
    s.time_scale = title_time_scale(title);
    std::copy(&title.palette[0][0], &title.palette[0][0] + sizeof title.palette, &s.palette[0][0]);
    return true;
}

// Message 4, and when the title's sectors could not be read, how many: a disc that cannot be read
// at all is not a decoder's fault.
void show_cannot_decode()
{
    const int64_t unread = dvdinput_skipped_sectors();
    if (unread <= 0) {
        ui_show_error_once(lang_message(4));
        return;
    }
    char text[400];
    std::snprintf(text, sizeof text, "%s\n%lld %s of the title could not be read.", lang_message(4),
                  static_cast<long long>(unread), unread == 1 ? "sector" : "sectors");
    ui_show_error_once(text);
}

// Configures the demultiplexer and reads the first sequence header: the source's rate (24000/1001
// with pulldown found) and picture size. False after showing message 4.
bool read_sequence(const DvdTitle &title)
{
    SessionState &s = st();
    PsSettings ps;
    ps.stream_mode = stream_mode;
    ps.audio_wanted = s.audio_wanted ? 1 : 0;
    ps.audio_stream = s.audio_stream;
    ps.audio_coding1 = s.audio_coding1;
    ps.subpic_stream = s.subpic_stream;
    ps.output_kind = s.output_kind;
    ps.av_sync = s.av_sync;
    ps_settings_take_title(&ps, &title);
    ps_configure(ps);
    ps_reset_streams();

    mpeg2_reset();
    mpeg2_dec.skip_slices = stream_mode == STREAM_AUDIO_ONLY ? 1 : 0;
    start_reader_detecting_mode();
    if (!mpeg2_start_sequence()) {
        show_cannot_decode();
        return false;
    }
    ps.is_mpeg2 = mpeg2_dec.is_mpeg2;

    s.source_rate = mpeg2_dec.sequence_frame_rate;
    if (std::abs(s.source_rate - 30000.0 / 1001.0) < 0.01 && s.pulldown_detect) {
        int budget = kPulldownLookahead;
        int pictures = 0;
        s.pulldown = dvdsrc_detect_pulldown(s.pulldown_start, &budget, &pictures);
    }
    if (s.pulldown)
        s.source_rate = 24000.0 / 1001.0;
    ps.frame_rate = s.source_rate;
    ps_configure(ps);

    s.width = mpeg2_dec.coded_width;
    s.height = mpeg2_dec.coded_height;
    s.chroma_format = mpeg2_dec.chroma_format;
    return true;
}

void configure_queue()
{
    const SessionState &s = st();
    FrameQueueConfig q;
    q.width = s.width;
    q.height = s.height;
    q.chroma_width = mpeg2_dec.chroma_width;
    q.chroma_height = mpeg2_dec.chroma_height;
    q.source_rate = s.source_rate;
    q.target_rate_index = s.target_rate_index;
    q.output_rate = output_rate_for_kind(s.output_kind);
    q.stream_mode = stream_mode;
    q.output_kind = s.output_kind;
    q.audio_wanted = s.audio_wanted;
    q.burn_subtitles = s.subpic_stream >= 0;
    FrameQueueSession hooks;
    hooks.is_open = dvdsrc_is_open;
    hooks.decode_step = dvdsrc_decode_step;
    hooks.resync = dvdsrc_resync;
    hooks.close = dvdsrc_close;
    hooks.subtitle_time = dvdsrc_subtitle_time;
    hooks.title_cells = dvdsrc_title_cells;
    hooks.picture_title_time = dvdsrc_picture_title_time;
    hooks.start_time = dvdsrc_start_time;
    hooks.sound_alone_end = dvdsrc_sound_alone_end_time;
    dvdsrc_queue_attach(hooks);
    dvdsrc_queue_configure(q);
}

// False after showing message 4 when the subpicture canvas cannot be made.
bool configure_subpictures()
{
    const SessionState &s = st();
    SubpicConfig sc;
    sc.width = s.width;
    sc.height = s.height;
    sc.chroma_format = s.chroma_format;
    sc.colour_mode = s.subpic_colour_mode;
    sc.offset = s.subpic_offset;
    std::copy(&s.palette[0][0], &s.palette[0][0] + sizeof s.palette, &sc.palette[0][0]);
    if (!subpic_configure(sc)) {
        ui_show_error_once(lang_message(4));
        return false;
    }
    return true;
}

// Decodes the title's first pictures from its first cell. False after showing message 4.
bool start_title()
{
    // Audio met while the headers were read belongs to no picture: it starts again from here.
    dvdsrc_queue_release();  // frees the subpicture canvas too: it is made again
    subpic_reset();
    ps_reset_streams();
    resample_init();
    if (!start_at(st().cells.front().first_sector)) {
        show_cannot_decode();
        return false;
    }
    return true;
}

}  // namespace

int dvdsrc_open(SourceSettings *settings)
{
    if (!settings)
        return 0;
    SourceSettings &r = *settings;
    // Whoever opens owns the session: what an earlier owner left open goes first, so that nothing
    // of it (input, decoder buffers, queued pictures) leaks into this one.
    dvdsrc_close();
    skipped_before_close = 0;
    gap_watch = GapWatch{};
    pictures_end_before_close = -1.0;
    session_status = STATUS_OK;
    take_choices(r);
    const DvdTitle *title = checked_title(r);
    if (!title)
        return 0;
    // Past this point a failure closes what was opened: a session left half open would decode
    // from a position nobody chose.
    if (!audio_accepted(r.audio_coding) || !open_input(r, *title) || !read_sequence(*title)) {
        dvdsrc_close();
        return 0;
    }
    configure_queue();
    ps_clear_sound_counts();
    ps_restart_sound_timeline(stream_mode == STREAM_AUDIO_ONLY);
    // The look for the sequence header read the title's first sectors, which it is now read from
    // again: what that look passed over is counted where the reading passes it once more.
    dvdinput_reset_skipped();
    if (!configure_subpictures() || !start_title()) {
        dvdsrc_close();
        return 0;
    }
    SessionState &s = st();
    s.open = true;
    r.frame_rate = s.source_rate;
    r.chroma_format = s.chroma_format;
    r.width = s.width;
    r.height = s.height;
    return 1;
}

int dvdsrc_resync(int64_t sector, int report)
{
    SessionState &s = st();
    bool ok = false;
    if (s.open) {
        session_status = STATUS_OK;
        dvdsrc_queue_release();
        ps_reset_streams();
        subpic_reset();
        resample_init();
        ok = start_at(sector);
    }
    if (!ok) {
        if (report)
            ui_show_error_once(lang_message(6));
        return 0;
    }
    return 1;
}

namespace {

// The stream mode is taken when the session opens. A switch between pictures with sound and sound
// alone is also taken at a seek, where decoding starts again from an I picture: a conversion that
// writes no pictures has none decoded.
void take_stream_mode_switch(int mode)
{
    const FrameQueueConfig &now = dvdsrc_queue_config();
    const auto switchable = [](int m) { return m == STREAM_VIDEO_AUDIO || m == STREAM_AUDIO_ONLY; };
    if (!st().open || now.stream_mode == mode || !switchable(now.stream_mode) || !switchable(mode))
        return;
    FrameQueueConfig next = now;
    next.stream_mode = mode;
    dvdsrc_queue_configure(next);
    mpeg2_dec.skip_slices = mode == STREAM_AUDIO_ONLY ? 1 : 0;
}

}  // namespace

int dvdsrc_seek(int64_t sector) { return dvdsrc_seek_in_mode(sector, stream_mode); }

int dvdsrc_seek_in_mode(int64_t sector, int mode)
{
    dvdinput_set_bulk_read(0);
    take_stream_mode_switch(mode);
    ps_restart_sound_timeline(dvdsrc_queue_config().stream_mode == STREAM_AUDIO_ONLY);
    return dvdsrc_resync(sector, 1);
}

void dvdsrc_close()
{
    // Also after an open that failed: it may have failed for what could not be read.
    if (st().open || dvdinput_is_open())
        skipped_before_close = dvdinput_skipped_sectors();
    if (st().open)
        pictures_end_before_close = dvdsrc_pictures_end_time();
    dvdsrc_queue_release();
    subpic_free();
    dvdinput_close();
    // The decoder's buffers go whether or not set-up finished.
    mpeg2_reset();
    disconnect_decoders();
    st() = SessionState{};
}

bool dvdsrc_is_open() { return st().open; }
int dvdsrc_frame_width() { return st().width; }
int dvdsrc_frame_height() { return st().height; }
bool dvdsrc_pulldown() { return st().pulldown != 0; }

int64_t dvdsrc_skipped_sectors() { return st().open ? dvdinput_skipped_sectors() : skipped_before_close; }
int64_t dvdsrc_picture_gaps() { return gap_watch.gaps; }
int64_t dvdsrc_sound_frames() { return ps_sound_frames(); }
double dvdsrc_sound_gap_seconds() { return ps_gap_silence_seconds(); }

int dvdsrc_decode_step()
{
    if (!mpeg2_next_picture()) {
        // The header search reports a read error as a missing header; the input knows better,
        // and a read error is skipped where a missing header ends the session.
        if (session_status == STATUS_ERROR && dvdinput_error_sector() >= 0)
            session_status = STATUS_READ_ERROR;
        return 0;
    }
    watch_picture();
    if (mpeg2_dec.picture_coding_type == PIC_I)
        record_iframe();
    mpeg2_decode_picture();
    if (dvdsrc_frames_handed_out() % 5 == 0)
        ui_pump_messages();
    return session_stopped() ? 0 : 1;
}

// Presentation time of a picture in title seconds (the time the subtitle windows use): the last I
// picture's time stamp and a picture's period for each picture since. Each picture at its own
// time, not a picture later, so that a subtitle shows from its start to its stop.
static double dvdsrc_subtitle_time(int number)
{
    const SessionState &s = st();
    const double rate = s.source_rate > 0.0 ? s.source_rate : 25.0;
    return ps_vob_start_time() + s.iframe_clock * 0.001 + (number - s.iframe_counter) / rate;
}

const std::vector<DvdCell> &dvdsrc_title_cells() { return st().cells; }

double dvdsrc_start_time() { return st().anchor_time; }

double dvdsrc_pictures_end_time()
{
    const SessionState &s = st();
    if (!s.open)
        return pictures_end_before_close;
    // The decoder counts every picture it reads, also those whose slices it passes over for sound
    // alone.
    if (s.anchor_time < 0 || !(s.source_rate > 0.0))
        return -1.0;
    return s.anchor_time + mpeg2_dec.frame_counter / picture_rate();
}

double dvdsrc_sound_alone_end_time()
{
    const SessionState &s = st();
    const double end = dvdsrc_pictures_end_time();
    if (end < 0 || s.cell_bounds.empty() || !(s.source_rate > 0.0))
        return -1.0;
    return end >= s.cell_bounds.back() - 1.5 / picture_rate() ? end : -1.0;
}

double dvdsrc_picture_title_time(int number)
{
    const SessionState &s = st();
    if (s.anchor_time < 0 || !(s.source_rate > 0.0))
        return -1.0;
    return on_picture_grid(s.anchor_time + number / picture_rate(), true);
}
