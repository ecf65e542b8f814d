#include "dvdsource/filescan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytereader.h"
#include "common/lang.h"
#include "dvdsource/stream/dvdinput.h"
#include "common/host.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/mpa/mpa.h"
#include "dvdsource/mpeg2/bitreader.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/session.h"
#include "dvdsource/status.h"

namespace {

constexpr int kPulldownBudget = 10;  // pictures, for the whole call
constexpr int kProgressEvery = 50;   // pictures
constexpr int kTableAudio = 8;
constexpr int kTableSubpic = 32;
constexpr int kSectorSize = 2048;

// What one call has gathered so far; put back to its start by every call.
struct ScanState {
    int pulldown_budget = kPulldownBudget;
    int64_t total_sectors = 0;
    double total_seconds = 0;
    // The first file's first sequence header: display aspect (0:0 when it names none) and rate.
    int aspect_x = 0, aspect_y = 0;
    double frame_rate = 0;
};

ScanState &st()
{
    static ScanState s;
    return s;
}

// Every way out but success leaves the table empty: a half-built title (null label, cells of
// files never read) is no use to anyone and would be read as a real one. `message` is shown when
// the scan itself has something to say (a failing reader has spoken already), and a progress
// display the scan began is ended.
enum class Progress { NotShown, Shown };
int fail(Progress progress, const char *message = nullptr)
{
    dvdsrc_close();
    title_table_reset();
    if (progress == Progress::Shown)
        ui_progress_end();
    if (message)
        ui_show_error_once(message);
    return 0;
}

// The pack filter drops MPEG-1 packs without a word, so the scan of such a file would find no
// video; the file's first pack header tells why.
bool starts_as_mpeg1_program_stream(const char *path)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t head[kSectorSize];
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    ByteReader r(head, got);
    while (r.has(5)) {
        const size_t at = r.pos();
        if (r.be24() == 1) {
            const uint8_t id = r.u8();
            if (id != 0xBA)
                return false;
            // MPEG-1 pack headers begin with the bits 0010, MPEG-2 ones with 01.
            return (r.u8() & 0xF0) == 0x20;
        }
        r.seek(at + 1);
    }
    return false;
}

// Texts of the scan's own failures name the file; the language texts have none for them.
template <typename... Args>
void show_file_error(const char *format, Args... args)
{
    char text[1200];
    std::snprintf(text, sizeof text, format, args...);
    ui_show_error_once(text);
}

// The stream's rate as the decoder gives it is a float; the rates a DVD uses are snapped to their
// exact values so that whole seconds do not come out one short at a boundary.
double exact_rate(double rate)
{
    for (double r : {24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0, 60000.0 / 1001.0, 60.0})
        if (std::abs(rate - r) < 0.001)
            return r;
    return rate;
}

void begin_file()
{
    dvdsrc_close();  // no session may stay open under a scan: it shares the reader and decoder
    session_status = STATUS_OK;
    mpeg2_reset();
    PsSettings ps;
    ps.stream_mode = STREAM_SCAN;
    ps.audio_wanted = 0;
    ps.audio_stream = 255;
    ps.subpic_stream = -1;
    ps.is_file_list = 1;
    ps_configure(ps);
    ps_reset_streams();
    PsConsumers c{};
    c.mpa_describe_stream = mpa_describe_stream;  // labels name the MPEG audio format
    ps_set_consumers(c);
}

void show_progress(int index, int file_count, const char *path, int pictures, int64_t file_sectors)
{
    char text[1200];
    std::snprintf(text, sizeof text, "%s %d/%d %s [%d]", lang_message(8), index + 1, file_count, path,
                  pictures);
    int64_t percent = file_sectors > 0 ? dvdinput_position() * 100 / file_sectors : 0;
    percent = std::clamp<int64_t>(percent, 0, 100);
    ui_progress_step(text, static_cast<int>(percent));
}

enum class FileResult { Ok, Failed, Stopped };

// The title's shape and rate, from the sequence header just read. Its aspect code 1 means square
// samples, so the picture's own size is its display aspect; MPEG-1 codes give the samples' shape
// in a table of their own and are left unread.
void note_picture(double rate)
{
    ScanState &s = st();
    s.frame_rate = rate;
    if (!mpeg2_dec.is_mpeg2)
        return;
    switch (mpeg2_dec.aspect_ratio_information) {
    case 1:
        s.aspect_x = mpeg2_dec.horizontal_size;
        s.aspect_y = mpeg2_dec.vertical_size;
        break;
    case 2:
        s.aspect_x = 4;
        s.aspect_y = 3;
        break;
    case 3:
        s.aspect_x = 16;
        s.aspect_y = 9;
        break;
    case 4:
        s.aspect_x = 221;
        s.aspect_y = 100;
        break;
    default:
        break;
    }
}

// Reads the open input to its end, counting pictures. `seconds` gets the file's length: its
// pictures at the stream's rate, so that a title of 5.97 s is converted to its last picture, not
// to its last whole second.
FileResult scan_open_file(int index, int file_count, const char *path, int pulldown_detect,
                          int pulldown_start, int64_t file_sectors, double *seconds)
{
    ScanState &s = st();
    dvdsrc_start_reader();
    int pictures = 0;
    bool have_sequence = false;
    double rate = 0.0;
    bool awaiting_second_field = false;
    // Every 50 pictures: the progress, the GUI's messages and the Stop button. The pulldown look-
    // ahead reads pictures past the counter, so the steps follow a threshold, not a remainder.
    int next_step = 0;
    auto step = [&] {
        show_progress(index, file_count, path, pictures, file_sectors);
        next_step = (pictures / kProgressEvery + 1) * kProgressEvery;
        ui_pump_messages();
        return dvdinput_abort_flag.load() == 0;
    };
    while (!session_stopped()) {
        mpeg2_next_start_code();
        if (session_stopped())
            break;
        const uint32_t code = mpeg2_get_bits32();
        if (code == PICTURE_START_CODE) {
            mpeg2_picture_header();
            // A pair of field pictures is one frame, as every player counts it.
            if (mpeg2_dec.picture_structure != PIC_FRAME && awaiting_second_field) {
                awaiting_second_field = false;
                continue;
            }
            awaiting_second_field = mpeg2_dec.picture_structure != PIC_FRAME;
            if (pictures >= next_step && !step())
                return FileResult::Stopped;
            ++pictures;
        } else if (code == SEQUENCE_HEADER_CODE && !have_sequence) {
            mpeg2_sequence_header();
            if (session_stopped())
                break;
            have_sequence = true;
            rate = exact_rate(mpeg2_dec.sequence_frame_rate);
            if (index == 0)
                note_picture(rate);
            if (std::abs(rate - 30000.0 / 1001.0) < 0.01 && pulldown_detect) {
                // The look-ahead reads the first pictures: their step comes first.
                if (pictures >= next_step && !step())
                    return FileResult::Stopped;
                if (dvdsrc_detect_pulldown(pulldown_start, &s.pulldown_budget, &pictures))
                    rate = 24000.0 / 1001.0;
            }
            awaiting_second_field = false;
        }
    }
    // The input stops at a sector it cannot read and at data that is no MPEG-2 pack, and cannot
    // tell the two apart; a file in MPEG-1 is named as such first.
    if (!have_sequence && starts_as_mpeg1_program_stream(path)) {
        show_file_error("%s is an MPEG-1 program stream; only MPEG-2 program streams (VOB) can be opened.",
                        path);
        return FileResult::Failed;
    }
    if (dvdinput_error_sector() >= 0) {
        show_file_error(
            "%s could not be read to its end: reading stopped at sector %lld (a read error, or data "
            "that is not an MPEG-2 program stream), so its length is not known.",
            path, static_cast<long long>(dvdinput_error_sector()));
        return FileResult::Failed;
    }
    if (!have_sequence) {
        show_file_error("%s (%s)", lang_message(9), path);
        return FileResult::Failed;
    }
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        show_file_error("%s: the video has no usable frame rate.", path);
        return FileResult::Failed;
    }
    *seconds = pictures / rate;
    return FileResult::Ok;
}

char *label_text(const char *format, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return strdup(text);
}

bool finish_title(DvdTitle &t)
{
    const ScanState &s = st();
    char text[64];
    const int64_t total = static_cast<int64_t>(s.total_seconds);
    std::snprintf(text, sizeof text, "[00] Duration  %02d:%02d:%02d", static_cast<int>(total / 3600),
                  static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
    t.label = strdup(text);
    if (!t.label)
        return false;
    if (s.aspect_x > 0 && s.aspect_y > 0) {
        t.display_aspect_x = s.aspect_x;
        t.display_aspect_y = s.aspect_y;
    }
    t.frame_rate = s.frame_rate;

    // Tracks in the order the reader met them; the rest of the first eight are free.
    const PsScanLabels &labels = ps_scan_labels();
    const int met = std::min(labels.audio_count, 32);
    t.audio_count = std::max(kTableAudio, met);
    for (int i = 0; i < t.audio_count; ++i) {
        if (i < met) {
            t.audio_labels[i] = strdup(labels.audio[i].label);
            t.audio_codings[i] = labels.audio[i].coding - 1;  // the IFO's codings
            t.audio_streams[i] = labels.audio[i].stream;
        } else {
            t.audio_labels[i] = label_text("[%02d] Free channel", i);
            t.audio_codings[i] = 0;
            t.audio_streams[i] = 0;
        }
        if (!t.audio_labels[i])
            return false;
    }
    t.subpic_count = kTableSubpic;
    for (int i = 0; i < kTableSubpic; ++i) {
        t.subpic_labels[i] =
            labels.subpic[i][0] ? strdup(labels.subpic[i]) : label_text("[%02d] Free channel", i);
        t.subpic_streams[i] = i;
        if (!t.subpic_labels[i])
            return false;
    }
    for (int i = 0; i < 16; ++i) {
        t.palette[i][0] = i == 0 ? 0 : 255;
        t.palette[i][1] = 128;
        t.palette[i][2] = 128;
    }
    return true;
}

}  // namespace

int dvdsrc_scan_files(int file_count, const char *const *paths, int raw_flag, int read_mode,
                      int pulldown_detect, int pulldown_start)
{
    ScanState &s = st();
    s = ScanState{};
    dvdsrc_close();
    title_table_reset();
    // Cell ids are 8-bit.
    if (file_count <= 0 || file_count > 255 || !paths)
        return fail(Progress::NotShown, lang_message(13));
    for (int i = 0; i < file_count; ++i)
        if (!paths[i])
            return fail(Progress::NotShown, lang_message(13));
    TitleTable *table = title_table_get();
    table->titles = static_cast<DvdTitle *>(std::calloc(1, sizeof(DvdTitle)));
    DvdCell *cells = static_cast<DvdCell *>(std::calloc(static_cast<size_t>(file_count), sizeof(DvdCell)));
    if (!table->titles || !cells) {
        std::free(cells);
        return fail(Progress::NotShown, lang_message(12));
    }
    table->count = 1;
    DvdTitle &title = table->titles[0];
    title.cell_count = file_count;
    title.cells = cells;
    title.is_file_list = 1;
    dvdsrc_set_stream_mode(STREAM_SCAN);
    ps_clear_scan_labels();

    for (int i = 0; i < file_count; ++i) {
        begin_file();
        if (!dvdinput_open(1, &paths[i], read_mode, raw_flag, 0, -1, 0, 0, 0)) {
            // The input has shown why; the display the earlier files began is ended.
            return fail(i > 0 ? Progress::Shown : Progress::NotShown);
        }
        ui_progress_begin(lang_message(7));
        const int64_t file_sectors = dvdinput_part_sectors(0);
        double seconds = 0;
        switch (scan_open_file(i, file_count, paths[i], pulldown_detect, pulldown_start, file_sectors,
                               &seconds)) {
        case FileResult::Ok:
            break;
        case FileResult::Failed:
        case FileResult::Stopped:
            return fail(Progress::Shown);
        }
        DvdCell &c = cells[i];
        // The table's sector numbers are 32-bit; a list beyond them cannot be addressed.
        if (s.total_sectors + file_sectors > INT32_MAX) {
            show_file_error("%s: the files are too large to be opened as one title.", paths[i]);
            return fail(Progress::Shown);
        }
        c.first_sector = static_cast<int32_t>(s.total_sectors);
        c.last_sector = static_cast<int32_t>(s.total_sectors + file_sectors - 1);
        c.vob_id = static_cast<uint16_t>(i + 1);
        c.cell_id = static_cast<uint8_t>(i + 1);
        c.angle_flags = 1;
        c.chapter = i;
        c.duration = seconds;
        s.total_sectors += file_sectors;
        s.total_seconds += seconds;
        dvdsrc_close();
    }
    ui_progress_end();
    if (!finish_title(title))
        return fail(Progress::NotShown, lang_message(12));
    return 1;
}
