#include "dvdsource/framequeue.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/lang.h"
#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/frameconv.h"
#include "dvdsource/host.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/stream/resample.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/settings.h"
#include "dvdsource/status.h"
#include "dvdsource/subpic/subpic.h"

namespace {

FrameQueueSession &session()
{
    static FrameQueueSession s;
    return s;
}

bool session_open() { return session().is_open && session().is_open(); }
int session_decode_step() { return session().decode_step ? session().decode_step() : 0; }
int session_resync(int64_t sector, int report)
{
    return session().resync ? session().resync(sector, report) : 0;
}
void session_close()
{
    if (session().close)
        session().close();
}
double session_subtitle_time(int number)
{
    return session().subtitle_time ? session().subtitle_time(number) : 0.0;
}
const std::vector<DvdCell> &session_title_cells()
{
    static const std::vector<DvdCell> none;
    return session().title_cells ? session().title_cells() : none;
}
double session_picture_title_time(int number)
{
    return session().picture_title_time ? session().picture_title_time(number) : -1.0;
}
double session_start_time() { return session().start_time ? session().start_time() : -1.0; }
double session_sound_alone_end() { return session().sound_alone_end ? session().sound_alone_end() : -1.0; }

}  // namespace

namespace {

constexpr int kResyncTries = 20;
// Pictures kept queued while a subtitle is chosen: a subpicture unit is multiplexed up to about a
// second after the pictures it belongs to, and is drawn into those still queued when it arrives.
constexpr int kSubtitleLead = 40;
constexpr int64_t kResyncStep = 512;

struct QueueState {
    FrameQueueConfig config;
    DecodedFrame slots[kFrameQueueSlots];
    double slot_title_time[kFrameQueueSlots] = {};  // the time the subtitle windows use
    double slot_burnt[kFrameQueueSlots] = {};       // start of the unit drawn in, -1 none
    int count = 0;
    double seen_start = -1, seen_end = -1;  // window of the last unit met
    DecodedFrame handed;                    // owns its planes
    std::vector<int16_t> audio;             // waiting values; grows instead of dropping
    uint32_t frames_out = 0;
    int64_t samples_out = 0;
    std::vector<int16_t> out_samples;
    bool draining = false;  // the input has ended; what is queued is still handed out
    // Pictures to keep queued beyond what handing out needs; the title time of the frame last
    // handed out.
    int lookahead = 0;
    double frame_time = -1;
    // Planes of pictures already handed out, kept for the next pictures of the same size: fresh
    // allocations of this size come from the system each time and cost more to touch than to
    // fill.
    std::vector<std::pair<size_t, uint8_t *>> spare;
};

QueueState &st()
{
    static QueueState s;
    return s;
}

constexpr size_t kSparePlanes = 3 * (kFrameQueueSlots + 2);

QueueState &st();

void release_plane(uint8_t *p, size_t size)
{
    QueueState &q = st();
    if (!p)
        return;
    if (q.spare.size() < kSparePlanes)
        q.spare.emplace_back(size, p);
    else
        std::free(p);
}

uint8_t *take_plane(size_t size)
{
    QueueState &q = st();
    for (size_t i = q.spare.size(); i-- > 0;) {
        if (q.spare[i].first == size) {
            uint8_t *p = q.spare[i].second;
            q.spare.erase(q.spare.begin() + static_cast<std::ptrdiff_t>(i));
            return p;
        }
    }
    return static_cast<uint8_t *>(std::malloc(size ? size : 1));
}

void free_spare_planes()
{
    for (auto &e : st().spare)
        std::free(e.second);
    st().spare.clear();
}

void free_frame(DecodedFrame &f)
{
    const FrameQueueConfig &c = st().config;
    const size_t luma = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    const size_t chroma = static_cast<size_t>(c.chroma_width) * static_cast<size_t>(c.chroma_height);
    release_plane(f.y, luma);
    release_plane(f.u, chroma);
    release_plane(f.v, chroma);
    f = DecodedFrame{};
}

double target_rate(const FrameQueueConfig &c)
{
    const int i = std::clamp(c.target_rate_index, 0, 4);
    return static_cast<double>(kTargetRates[i].num) / kTargetRates[i].den;
}

// Copies the even rows of a plane and builds the odd rows from them (field mode 3); any other
// field mode copies the picture as it is.
bool copy_plane(uint8_t **dst, const uint8_t *src, int width, int height, int field_mode)
{
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    *dst = take_plane(size);
    if (!*dst)
        return false;
    if (field_mode != 3 || height < 2) {
        std::memcpy(*dst, src, size);
        return true;
    }
    copy_interpolating_odd_lines(*dst, src, width, height / 2);
    if (height % 2) {
        const size_t last = static_cast<size_t>(height - 1) * static_cast<size_t>(width);
        std::memcpy(*dst + last, src + last, static_cast<size_t>(width));
    }
    return true;
}

void shift_slots(QueueState &q)
{
    std::memmove(&q.slots[0], &q.slots[1], sizeof(DecodedFrame) * (kFrameQueueSlots - 1));
    std::memmove(&q.slot_title_time[0], &q.slot_title_time[1], sizeof(double) * (kFrameQueueSlots - 1));
    std::memmove(&q.slot_burnt[0], &q.slot_burnt[1], sizeof(double) * (kFrameQueueSlots - 1));
    q.slots[kFrameQueueSlots - 1] = DecodedFrame{};
    q.slot_burnt[kFrameQueueSlots - 1] = -1;
    --q.count;
}

void take_oldest(QueueState &q)
{
    free_frame(q.handed);
    q.handed = q.slots[0];
    shift_slots(q);
}

void drop_oldest(QueueState &q)
{
    free_frame(q.slots[0]);
    shift_slots(q);
}

// Draws the current subpicture unit into a queued picture whose time lies in its window, once.
void burn_slot(QueueState &q, int i)
{
    double start = 0, end = 0;
    if (!subpic_window(&start, &end) || q.slot_burnt[i] == start || !subpic_active(q.slot_title_time[i]))
        return;
    subpic_burn_in(q.slots[i]);
    q.slot_burnt[i] = start;
}

// A unit that arrived since the last look is drawn into the queued pictures of its window too:
// drawing it only into pictures finished after it arrived left the first second of every caption
// bare.
void burn_new_unit(QueueState &q)
{
    double start = 0, end = 0;
    if (!q.config.burn_subtitles || !subpic_window(&start, &end))
        return;
    if (start == q.seen_start && end == q.seen_end)
        return;
    q.seen_start = start;
    q.seen_end = end;
    for (int i = 0; i < q.count; ++i)
        burn_slot(q, i);
}

// What the caller can be given once the input has ended: queued pictures, or in audio-only mode
// samples.
bool drain_has_more(const QueueState &q)
{
    if (q.config.stream_mode == STREAM_AUDIO_ONLY)
        return !q.audio.empty();
    return q.count > 0;
}

// The first sector at or after `sector` that lies in one of the title's cells, or -1 past its end.
int64_t next_title_sector(int64_t sector)
{
    const std::vector<DvdCell> &cells = session_title_cells();
    if (cells.empty())
        return sector;
    int64_t best = -1;
    for (const DvdCell &c : cells) {
        if (c.cell_id == 0 && c.vob_id == 0)
            continue;  // another angle's cell
        if (sector >= c.first_sector && sector <= c.last_sector)
            return sector;
        if (c.first_sector > sector && (best < 0 || c.first_sector < best))
            best = c.first_sector;
    }
    return best;
}

// Sectors of the title's cells in [from, to).
int64_t title_sectors_between(int64_t from, int64_t to)
{
    const std::vector<DvdCell> &cells = session_title_cells();
    if (cells.empty())
        return std::max<int64_t>(to - from, 0);
    int64_t n = 0;
    for (const DvdCell &c : cells) {
        if (c.cell_id == 0 && c.vob_id == 0)
            continue;
        const int64_t lo = std::max<int64_t>(from, c.first_sector);
        const int64_t hi = std::min<int64_t>(to, static_cast<int64_t>(c.last_sector) + 1);
        n += std::max<int64_t>(hi - lo, 0);
    }
    return n;
}

// Resynchronises after a read error: 512 sectors past the failing one, then 1024 further, 1536
// further and so on (a drive retries for seconds on every bad sector, so the jump is kept). What
// was jumped, or the rest of the title when no try succeeded, counts as skipped. 1 after a
// success, 0 when every try failed, -1 when the tries ran past the title's end (the input has then
// ended).
int resync_after_read_error()
{
    int64_t position = dvdinput_error_sector();
    if (position < 0)
        position = dvdinput_position();
    const int64_t failed_at = position;
    int result = 0;
    for (int k = 1; k <= kResyncTries; ++k) {
        position += k * kResyncStep;
        const int64_t target = next_title_sector(position);
        if (target < 0) {
            result = -1;
            break;
        }
        if (session_resync(target, 0)) {
            dvdinput_count_skipped(title_sectors_between(failed_at, target));
            return 1;
        }
        position = std::max(position, target);
    }
    dvdinput_count_skipped(title_sectors_between(failed_at, INT64_MAX));
    return result;
}

// Converts what the resampler holds at the end of the input. The flush pads the ring's half with
// silence; only the output that the title's own frames make is kept (147 for every 160), so that
// what is missing after the title's sound is told as missing, not handed out as sound.
void flush_last_audio(QueueState &q)
{
    const size_t before = q.audio.size();
    resample_flush();
    const ResampleInfo r = resample_info();
    const int64_t owed = (r.pushed * 147 + 159) / 160;
    const int64_t extra = std::min<int64_t>(std::max<int64_t>(r.produced - owed, 0),
                                            static_cast<int64_t>((q.audio.size() - before) / 2));
    q.audio.resize(q.audio.size() - static_cast<size_t>(extra) * 2);
}

enum class Fill { Ready, Closed };

// Decodes until the need-more test is met. On failure: read errors
// resynchronise, the end of input lets the queue drain, anything else ends the session with
// message 5 (or silently when `quiet_low` and the status is a warning at most).
Fill fill_queue(bool quiet_low)
{
    QueueState &q = st();
    for (;;) {
        bool ok = true;
        while (!q.draining && dvdsrc_need_more() && (ok = session_decode_step() != 0))
            burn_new_unit(q);
        if (ok) {
            if (q.draining && dvdsrc_need_more() && !drain_has_more(q))
                break;  // nothing left to hand out
            return Fill::Ready;
        }
        if (session_status == STATUS_READ_ERROR) {
            const int r = resync_after_read_error();
            if (r > 0)
                continue;
            if (r == 0) {
                ui_show_error_once(lang_message(5));
                session_close();
                return Fill::Closed;
            }
            session_status = STATUS_END;  // the tries ran past the title's end
        }
        if (session_status == STATUS_END) {
            // The resampler still holds the title's last audio: it is queued while draining.
            q.draining = true;
            if (q.config.audio_wanted && q.config.stream_mode != STREAM_VIDEO_ONLY)
                flush_last_audio(q);
            if (drain_has_more(q))
                return Fill::Ready;
            break;
        }
        if (!(quiet_low && session_status <= STATUS_STOP))
            ui_show_error_once(lang_message(5));
        session_close();
        return Fill::Closed;
    }
    session_close();
    return Fill::Closed;
}

}  // namespace

void dvdsrc_queue_attach(const FrameQueueSession &s) { session() = s; }

void dvdsrc_queue_configure(const FrameQueueConfig &config)
{
    dvdsrc_queue_release();
    free_spare_planes();
    st().config = config;
}

const FrameQueueConfig &dvdsrc_queue_config() { return st().config; }

int dvdsrc_samples_per_frame()
{
    const QueueState &q = st();
    const int64_t rate = q.config.output_rate;
    if (q.config.target_rate_index == 2)
        return static_cast<int>(rate / 25);
    const FrameRate r = kTargetRates[std::clamp(q.config.target_rate_index, 0, 4)];
    // Cumulative samples after frame k: (k + 1) x rate / target rounded to the nearest, an exact
    // half rounding down; in integers so that no rounding of the division creeps in.
    const int64_t a = 2 * (static_cast<int64_t>(q.frames_out) + 1) * rate * r.den - r.num;
    const int64_t b = 2 * static_cast<int64_t>(r.num);
    const int64_t cumulative = (a + b - 1) / b;
    return static_cast<int>(cumulative - q.samples_out);
}

bool dvdsrc_rate_matches()
{
    const QueueState &q = st();
    return std::abs(q.config.source_rate - target_rate(q.config)) < 0.01;
}

bool dvdsrc_need_more()
{
    const QueueState &q = st();
    const int64_t want = 2 * static_cast<int64_t>(dvdsrc_samples_per_frame());
    const int64_t have = static_cast<int64_t>(q.audio.size());
    if (q.config.burn_subtitles && q.config.stream_mode != STREAM_AUDIO_ONLY && q.count < kSubtitleLead)
        return true;
    if (q.config.stream_mode != STREAM_AUDIO_ONLY && q.count < q.lookahead)
        return true;
    switch (q.config.stream_mode) {
    case STREAM_VIDEO_ONLY:
        return q.count == 0;
    case STREAM_AUDIO_ONLY:
        return have < want;
    default:
        if (q.config.output_kind == OUTPUT_KIND_AC3_FILE || !q.config.audio_wanted)
            return q.count == 0;
        return q.count == 0 || have < want;
    }
}

void dvdsrc_queue_picture(uint8_t *const planes[3], int number)
{
    QueueState &q = st();
    const FrameQueueConfig &c = q.config;
    if (c.width <= 0 || c.height <= 0 || !planes[0] || !planes[1] || !planes[2])
        return;
    if (q.count >= kFrameQueueSlots - 1 && c.stream_mode != STREAM_VIDEO_ONLY) {
        // Pictures pile up while audio is missing: give the queued pictures their share of audio
        // (silence where there is none), so that they can be handed out.
        const double rate = c.source_rate > 0.0 ? c.source_rate : 25.0;
        const size_t values = static_cast<size_t>((q.count + 1) * (c.output_rate / rate) * 2.0);
        resample_flush();
        resample_init();
        const size_t had = q.audio.size();
        q.audio.resize(values, 0);
        ps_sound_realigned(values > had ? static_cast<double>(values - had) / 2 / c.output_rate : 0.0);
    }
    if (q.count >= kFrameQueueSlots) {
        ui_show_error_once(lang_message(1));
        session_status = STATUS_ERROR;
        return;
    }
    DecodedFrame f;
    if (!copy_plane(&f.y, planes[0], c.width, c.height, 3) ||
        !copy_plane(&f.u, planes[1], c.chroma_width, c.chroma_height, 3) ||
        !copy_plane(&f.v, planes[2], c.chroma_width, c.chroma_height, 3)) {
        free_frame(f);
        session_status = STATUS_ERROR;
        return;
    }
    f.number = number;
    f.time = c.source_rate > 0.0 ? number / c.source_rate : 0.0;
    f.title_time = session_picture_title_time(number);
    const int i = q.count++;
    q.slots[i] = f;
    q.slot_burnt[i] = -1;
    q.slot_title_time[i] = session_subtitle_time(number);
    if (c.burn_subtitles)
        burn_slot(q, i);
}

void dvdsrc_queue_audio(int byte_count, const void *data)
{
    QueueState &q = st();
    // After the end of the input only the resampler's last audio comes, and it belongs to the title.
    if ((session_status > STATUS_STOP && !(q.draining && session_status == STATUS_END)) ||
        !q.config.audio_wanted || byte_count <= 0 || !data)
        return;
    const size_t values = static_cast<size_t>(byte_count / 2);
    // The buffer grows rather than dropping decoded audio; the need-more test keeps it short
    // whenever pictures are taken out as fast as they come.
    const size_t old = q.audio.size();
    q.audio.resize(old + values);
    mem_copy_hook(q.audio.data() + old, data, values * 2);
}

int dvdsrc_next_frame(DecodedFrame *frame, int *width, int *height, const int16_t **samples, int *value_count)
{
    QueueState &q = st();
    if (!session_open())
        return 0;
    if (fill_queue(false) == Fill::Closed)
        return 0;
    const FrameQueueConfig &c = q.config;
    if (width)
        *width = c.width;
    if (height)
        *height = c.height;
    if (c.stream_mode != STREAM_AUDIO_ONLY) {
        const double n = q.frames_out;
        const double r = target_rate(c);
        const double s = c.source_rate;
        if (q.count == 0) {
            // Draining with nothing queued: the last picture again, if there is one.
            if (!q.handed.y) {
                session_close();
                return 0;
            }
        } else if (std::abs(s - r) < 0.01) {
            take_oldest(q);
        } else if (r > s) {
            if (!(q.handed.y && q.slots[0].time >= (n + 1) / r))
                take_oldest(q);
        } else if ((n + 1) / r >= 1.0 / s + q.slots[0].time) {
            drop_oldest(q);
            if (fill_queue(true) == Fill::Closed)
                return 0;
            if (q.count > 0)
                take_oldest(q);
            else if (!q.handed.y) {
                session_close();
                return 0;
            }
        } else {
            take_oldest(q);
        }
        if (frame)
            *frame = q.handed;
        q.frame_time = q.handed.title_time;
    } else {
        const double start = session_start_time();
        const double frame = 1.0 / target_rate(c);
        q.frame_time = start < 0 ? -1.0 : start + q.frames_out * frame;
        // The last of the sound, past the pictures' end by more than half a frame, is no frame of
        // the title's: a run with pictures ends before it.
        const double end = q.draining ? session_sound_alone_end() : -1.0;
        if (end >= 0 && q.frame_time >= 0 && q.frame_time + frame > end + 0.5 * frame) {
            session_close();
            return 0;
        }
    }
    if (c.stream_mode != STREAM_VIDEO_ONLY) {
        const int spf = std::max(dvdsrc_samples_per_frame(), 0);
        const size_t values = static_cast<size_t>(spf) * 2;
        q.out_samples.assign(values, 0);
        const size_t have = std::min(values, q.audio.size());
        // Only at the end of the input is the buffer short: the rest of the frame is silence.
        if (have > 0)
            std::memcpy(q.out_samples.data(), q.audio.data(), have * 2);
        q.audio.erase(q.audio.begin(), q.audio.begin() + static_cast<std::ptrdiff_t>(have));
        q.samples_out += spf;
        if (samples)
            *samples = q.out_samples.data();
        if (value_count)
            *value_count = static_cast<int>(values);
    }
    ++q.frames_out;
    return 1;
}

int dvdsrc_peek_frame(DecodedFrame *frame, int *width, int *height)
{
    const QueueState &q = st();
    if (q.count == 0 || !q.slots[0].y)
        return 0;
    if (frame)
        *frame = q.slots[0];
    if (width)
        *width = q.config.width;
    if (height)
        *height = q.config.height;
    return 1;
}

double dvdsrc_frame_title_time() { return st().frame_time; }

int dvdsrc_advance_to_time(double seconds)
{
    QueueState &q = st();
    // Both sides of a boundary compute their times on the same grid; this only absorbs rounding.
    constexpr double kSlack = 1e-6;
    if (!session_open() || q.config.stream_mode == STREAM_AUDIO_ONLY)
        return session_open() ? 1 : 0;
    for (;;) {
        // One picture beyond the first, so that the title's last picture is never taken.
        q.lookahead = 2;
        const Fill filled = fill_queue(false);
        q.lookahead = 0;
        if (filled == Fill::Closed)
            return 0;
        if (q.count < 2 || !(q.slots[0].title_time >= 0) || q.slots[0].title_time >= seconds - kSlack)
            return 1;
        if (!dvdsrc_next_frame(nullptr, nullptr, nullptr, nullptr, nullptr))
            return 0;
    }
}

void dvdsrc_free_queue()
{
    QueueState &q = st();
    for (DecodedFrame &f : q.slots)
        free_frame(f);
    for (double &b : q.slot_burnt)
        b = -1;
    q.count = 0;
    q.seen_start = q.seen_end = -1;
    subpic_free();
    q.audio.clear();
    q.audio.shrink_to_fit();
    q.samples_out = 0;
    q.draining = false;
}

static void dvdsrc_queue_reset_counters()
{
    QueueState &q = st();
    q.frames_out = 0;
    q.samples_out = 0;
    q.draining = false;
    q.frame_time = -1;
}

void dvdsrc_queue_release()
{
    QueueState &q = st();
    dvdsrc_free_queue();
    free_frame(q.handed);
    q.out_samples.clear();
    q.out_samples.shrink_to_fit();
    free_spare_planes();
    dvdsrc_queue_reset_counters();
}

int dvdsrc_queue_count() { return st().count; }
int dvdsrc_audio_count() { return static_cast<int>(st().audio.size()); }
uint32_t dvdsrc_frames_handed_out() { return st().frames_out; }
