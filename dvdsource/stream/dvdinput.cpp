#include "dvdsource/stream/dvdinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/host.h"
#include "common/lang.h"
#include "common/page_buffer.h"
#include "dvdsource/stream/psdemux.h"
#include "dvdsource/disc/rawroute.h"
#include "dvdsource/disc/vobfile.h"
#include "dvdsource/disc/vobfilter.h"

std::atomic<int32_t> dvdinput_abort_flag{0};

namespace {

constexpr int kInteractiveSectors = 16;
constexpr int64_t kUnbulkedLimit = 1048576;
constexpr int64_t kScanRefill = 524288;
constexpr int kLongRead = 10240;
constexpr int kProgressEvery = 1024;
// A drive reads and corrects a disc in blocks of 16 sectors: where one sector of a block cannot be
// read, the block's others usually cannot either.
constexpr int64_t kDriveBlockSectors = 16;

struct InputState {
    bool open = false;
    std::string part_list;
    std::vector<std::string> paths;
    std::vector<int64_t> part_sectors;
    int read_mode = DVDINPUT_READ_FILTERED;
    int raw_flag = 0;
    bool raw_loaded = false;  // this source holds one load of the raw-disc layer
    int title_index = -1;
    int filter_switch = 1;
    TitleTable *table = nullptr;  // null: the module table
    // Sectors are appended at fill and read below it only, so the buffer is never cleared: a
    // 10 MiB allocation stays untouched until reads reach it, and a read maps ahead only the
    // pages it is about to fill.
    PageBuffer buffer;
    size_t buffer_capacity = 0;
    int64_t buffer_size = 0;
    int64_t fill = 0;
    int64_t read_pos = 0;
    int bulk = 0;
    int current_cell = 0;
    int64_t in_cell = 0;  // sectors of the current cell the filter has left, kept or dropped
    int64_t position = 0;
    int64_t error_sector = -1;
    int64_t skipped = 0;  // sectors of the title lost since the open: damaged, jumped or missing
    // Going on past sectors that cannot be read: where the last jump landed and how far it was.
    int64_t resumed_at = -1;
    int64_t last_jump = 0;
    bool reposition = false;  // the files must be positioned at the next cell's first sector
    // Since the last seek: bytes put into the read buffer and handed to the reader, the size of the
    // last block handed, and where in the buffered bytes damaged sectors were dropped.
    int64_t buffered = 0;
    int64_t handed = 0;
    int last_block = 0;
    std::vector<int64_t> damage_at;
};

void free_buffer(InputState &s)
{
    s.buffer = PageBuffer();
    s.buffer_capacity = 0;
}

InputState &in()
{
    static InputState s;
    return s;
}

TitleTable *table() { return in().table ? in().table : title_table_get(); }

DvdTitle *current_title()
{
    InputState &s = in();
    TitleTable *t = table();
    if (s.title_index < 0 || !t || s.title_index >= t->count)
        return nullptr;
    return &t->titles[s.title_index];
}

int64_t cell_length(const DvdCell &c) { return static_cast<int64_t>(c.last_sector) - c.first_sector + 1; }

// Every sector the filter leaves passes here: counted for the cell position, and appended to the
// read buffer when kept.
bool sector_sink(void *, const uint8_t *data, uint32_t length, bool keep)
{
    InputState &s = in();
    ++s.in_cell;
    if (!keep)
        return true;
    const int64_t limit = s.bulk ? s.buffer_size : std::min(s.buffer_size, kUnbulkedLimit);
    if (s.fill + length > limit + VOB_SECTOR_SIZE ||
        s.fill + length > static_cast<int64_t>(s.buffer_capacity))
        return false;
    std::memcpy(s.buffer.data() + s.fill, data, length);
    s.fill += length;
    s.buffered += length;
    return true;
}

void show_cant_read(const char *path)
{
    char text[600];
    std::snprintf(text, sizeof text, "%s \"%s\"", lang_message(13), path);
    ui_show_error_once(text);
}

// Positions the files at a sector without restarting the filter. 0 or -1.
int position_files(int64_t sector)
{
    InputState &s = in();
    SectorStream *stream = vobfilter_stream();
    if (!stream)
        return -1;
    s.error_sector = -1;
    int64_t base = 0;
    int part = -1;
    for (size_t i = 0; i < s.part_sectors.size(); ++i) {
        if (sector >= base && sector < base + s.part_sectors[i]) {
            part = static_cast<int>(i);
            break;
        }
        base += s.part_sectors[i];
    }
    if (part < 0)
        return -1;
    if (sectorstream_seek(stream, sector) < 0) {
        if (stream->set && stream->set->failed_part >= 0)
            show_cant_read(s.paths[static_cast<size_t>(part)].c_str());
        return -1;
    }
    // A sector that cannot be read is reported when the reader gets there.
    return 0;
}

void record_error()
{
    InputState &s = in();
    const DvdTitle *t = current_title();
    if (t && s.current_cell < t->cell_count)
        s.error_sector = t->cells[s.current_cell].first_sector + s.in_cell;
    else if (SectorStream *stream = vobfilter_stream())
        s.error_sector = stream->sector;
    else
        s.error_sector = std::max<int64_t>(s.position, 0);
}

int64_t total_sectors()
{
    int64_t total = 0;
    for (int64_t n : in().part_sectors)
        total += n;
    return total;
}

bool enabled(const DvdCell &c) { return c.cell_id != 0 || c.vob_id != 0; }

// The data on hand ended inside the current cell (a VOB cut short, a part missing): the rest of the
// title cannot be found and is counted as skipped, and the title ends here.
void skip_rest_of_title(const DvdTitle *t)
{
    InputState &s = in();
    for (int c = s.current_cell; c < t->cell_count; ++c) {
        const DvdCell &cell = t->cells[c];
        if (enabled(cell))
            s.skipped += std::max<int64_t>(cell_length(cell) - (c == s.current_cell ? s.in_cell : 0), 0);
    }
    s.current_cell = t->cell_count;
    s.in_cell = 0;
}

// Maps ahead the part of the read buffer that a read of `count` sectors from the current cell can
// fill: no more than the title has left, nor than the buffer takes in one fill.
void map_read_ahead(const DvdTitle *t, int count)
{
    InputState &s = in();
    int64_t left = cell_length(t->cells[s.current_cell]) - s.in_cell;
    for (int c = s.current_cell + 1; c < t->cell_count && left < count; ++c)
        left += cell_length(t->cells[c]);
    const int64_t most = (s.bulk ? s.buffer_size : std::min(s.buffer_size, kUnbulkedLimit)) + VOB_SECTOR_SIZE;
    const int64_t end =
        s.fill +
        std::clamp<int64_t>(std::min<int64_t>(count, left), 0, most / VOB_SECTOR_SIZE + 1) * VOB_SECTOR_SIZE;
    s.buffer.map_ahead(static_cast<size_t>(std::min(end, most)));
}

// Stop pressed during a conversion (which reads in bulk); the editor's reads after it go on.
bool stopped_reading() { return in().bulk && dvdinput_abort_flag.load(); }

// Past a sector of the current cell that cannot be read, counting what is jumped as skipped. A
// scattered bad sector costs itself alone: the next sector is tried first. Where reading keeps
// failing, as over a scratch (where a drive may retry for seconds on every sector, and gives up
// on whole blocks of 16), the jumps widen, to a drive block and then doubling, so that a long
// scratch costs a few failed reads instead of one per sector, and passes over less than the scratch
// again. False when the read cannot go on (Stop during a conversion, or a part that cannot be
// opened).
bool pass_unreadable(const DvdTitle *t)
{
    InputState &s = in();
    const DvdCell &cell = t->cells[s.current_cell];
    if (s.in_cell >= cell_length(cell)) {
        // The failing sector starts what follows the cell: it is met there again.
        s.reposition = true;
        return true;
    }
    if (stopped_reading())
        return false;
    const int64_t bad = cell.first_sector + s.in_cell;
    int64_t jump = 1;
    if (s.resumed_at >= 0 && bad >= s.resumed_at && bad - s.resumed_at < s.last_jump) {
        // Still inside the damage the last jump meant to leave.
        jump = s.last_jump < kDriveBlockSectors ? kDriveBlockSectors : s.last_jump * 2;
    }
    const int64_t target = bad + jump;
    s.last_jump = jump;
    if (target > cell.last_sector) {
        if (enabled(cell))
            s.skipped += cell.last_sector - bad + 1;
        s.in_cell = cell_length(cell);
        s.reposition = true;
        // Reading goes on at the next cell's first sector: a failure there is the same damage.
        s.resumed_at = s.current_cell + 1 < t->cell_count ? t->cells[s.current_cell + 1].first_sector : -1;
        return true;
    }
    if (target >= total_sectors()) {
        skip_rest_of_title(t);  // counts from the failing sector on
        return true;
    }
    s.resumed_at = target;
    if (enabled(cell))
        s.skipped += jump;
    s.in_cell += jump;
    if (position_files(target) < 0) {
        s.error_sector = target;
        return false;
    }
    return true;
}

// One filter step (or one copied sector). Returns the filter's result.
int filter_step(const DvdTitle *t)
{
    InputState &s = in();
    if (s.read_mode == DVDINPUT_READ_COPY)
        return vobfilter_copy_sector();
    if (!t)
        return vobfilter_process(0, nullptr, 0);
    return vobfilter_process(t->cell_count, t->cells, t->is_file_list ? 0 : 1);
}

}  // namespace

void dvdinput_set_title_table(TitleTable *t) { in().table = t; }
TitleTable *dvdinput_title_table() { return in().table; }

int dvdinput_open(int file_count, const char *const *paths, int read_mode, int raw_flag, int angle,
                  int title_index, int buffer_mib, int copy_switch, int filter_switch)
{
    (void)copy_switch;
    dvdinput_close();
    InputState &s = in();
    TitleTable *keep_table = s.table;
    s = InputState{};
    s.table = keep_table;
    s.read_mode = read_mode;
    s.raw_flag = raw_flag;
    s.title_index = title_index;
    s.filter_switch = filter_switch;
    // One load of the raw-disc layer per source opened with the raw flag; without it every part is
    // read as a plain file.
    s.raw_loaded = raw_flag != 0 && rawroute_open();
    vobfile_set_raw_drive(s.raw_loaded);
    s.raw_flag = s.raw_loaded ? 1 : 0;

    if (file_count <= 0 || !paths)
        return 0;
    DvdTitle *title = nullptr;
    if (title_index != -1) {
        TitleTable *t = table();
        if (title_index < 0 || !t || title_index >= t->count || t->titles[title_index].cell_count <= 0 ||
            !t->titles[title_index].cells) {
            // A title without cells has no first sector to read.
            show_cant_read(paths[0] ? paths[0] : "");
            return 0;
        }
        title = &t->titles[title_index];
    }

    s.buffer_size = static_cast<int64_t>(buffer_mib > 0 ? buffer_mib : 1) * 1048576;
    s.buffer_capacity = static_cast<size_t>(s.buffer_size + VOB_SECTOR_SIZE);
    s.buffer = PageBuffer(s.buffer_capacity);
    if (!s.buffer.data()) {
        s.buffer_capacity = 0;
        ui_show_error_once(lang_message(12));
        return 0;
    }
    dvdinput_abort_flag.store(0);

    for (int i = 0; i < file_count; ++i) {
        const char *p = paths[i] ? paths[i] : "";
        VobFileSet *set = vobfile_open(p);
        if (!set) {
            show_cant_read(p);
            free_buffer(s);
            return 0;
        }
        s.part_sectors.push_back(set->size / VOB_SECTOR_SIZE);
        s.paths.push_back(p);
        vobfile_close(set);
    }
    // The last part may end in a short sector; it is still read.
    if (!s.part_sectors.empty()) {
        VobFileSet *set = vobfile_open(s.paths.back().c_str());
        if (set && set->size % VOB_SECTOR_SIZE)
            ++s.part_sectors.back();
        vobfile_close(set);
    }
    s.part_list = file_count == 1 ? s.paths[0] : vobfile_make_part_list(s.paths);

    if (title) {
        if (angle > 0) {
            for (int c = 0; c < title->cell_count; ++c) {
                DvdCell &cell = title->cells[c];
                if ((cell.angle_flags >> 4) >= angle && (cell.angle_flags & 0x0F) != angle) {
                    cell.cell_id = 0;
                    cell.vob_id = 0;
                    cell.duration = 0.0;
                }
            }
        }
        double duration = 0.0;
        for (int c = 0; c < title->cell_count; ++c)
            duration += title->cells[c].duration;
        title->duration = duration;
    }
    ps_set_block_source(ps_read_block, dvdinput_part_index, dvdinput_damage_behind);
    s.open = true;
    if (dvdinput_seek(title ? title->cells[0].first_sector : 0) < 0) {
        dvdinput_close();
        return 0;
    }
    return 1;
}

int dvdinput_seek(int64_t sector)
{
    InputState &s = in();
    if (!s.open)
        return -1;
    vobfilter_close_if_open();
    vobfilter_state_init(s.part_list);
    vobfilter_set_sink(sector_sink, nullptr);
    // A title skips a damaged sector by itself; the file scan stops there and says so.
    vobfilter_set_damage_skipping(s.title_index != -1);
    s.fill = 0;
    s.read_pos = 0;
    s.buffered = s.handed = 0;
    s.last_block = 0;
    s.damage_at.clear();
    if (vobfilter_init() != 0)
        return -1;
    const DvdTitle *t = current_title();
    int64_t target = sector;
    if (sector < 0 || sector >= total_sectors())
        return -1;
    if (t) {
        s.current_cell = dvdinput_find_cell(sector);
        const DvdCell &c = t->cells[s.current_cell];
        // A sector outside the title's cells reads the title from its first cell.
        if (sector < c.first_sector || sector > c.last_sector)
            target = c.first_sector;
    }
    const int r = position_files(target);
    s.fill = 0;
    s.read_pos = 0;
    s.position = target;
    s.in_cell = t ? target - t->cells[s.current_cell].first_sector : 0;
    s.resumed_at = -1;
    s.last_jump = 0;
    s.reposition = false;
    return r;
}

int dvdinput_read(int count)
{
    InputState &s = in();
    const DvdTitle *t = current_title();
    if (!t || s.current_cell >= t->cell_count || count <= 0)
        return 0;
    const bool long_read = count >= kLongRead;
    map_read_ahead(t, count);
    int delivered = 0;
    int next_progress = kProgressEvery;
    bool stop = false;
    int result = 0;
    while (delivered < count && !stop) {
        const DvdCell *cell = &t->cells[s.current_cell];
        while (s.in_cell < cell_length(*cell) && delivered < count && !stop) {
            const int64_t before = s.fill;
            result = filter_step(t);
            if (result == VOBFILTER_DAMAGED) {
                ++s.skipped;
                s.damage_at.push_back(s.buffered);
                result = VOBFILTER_OK;
            } else if (result == VOBFILTER_UNREADABLE) {
                const int64_t skippedBefore = s.skipped;
                result = pass_unreadable(t) ? VOBFILTER_OK : VOBFILTER_UNREADABLE;
                // Sectors passed unread are damage the sound's placement must know of, as dropped ones are.
                if (s.skipped > skippedBefore)
                    s.damage_at.push_back(s.buffered);
            }
            delivered += static_cast<int>((s.fill - before) / VOB_SECTOR_SIZE);
            if (s.fill > before && (s.fill - before) % VOB_SECTOR_SIZE)
                ++delivered;  // the short sector that ends the last file
            if (result != VOBFILTER_OK)
                stop = true;
            if (long_read && delivered >= next_progress) {
                next_progress += kProgressEvery;
                ui_progress_step("Reading", static_cast<int>(static_cast<int64_t>(delivered) * 100 / count));
                ui_pump_messages();
                if (dvdinput_abort_flag.load()) {
                    ui_progress_end();
                    return 0;
                }
            }
        }
        if (stop) {
            // A read error or lost sync is reported where it happened, with bulk reading on or
            // off: the reader must not take it for the end of the title.
            if (result == VOBFILTER_LOST_SYNC ||
                (result == VOBFILTER_UNREADABLE && s.error_sector < 0 && !stopped_reading()))
                record_error();
            else if (result == VOBFILTER_END && s.read_mode != DVDINPUT_READ_COPY)
                skip_rest_of_title(t);
            break;
        }
        if (s.in_cell >= cell_length(*cell) && delivered < count) {
            const int32_t previous_last = cell->last_sector;
            if (++s.current_cell >= t->cell_count)
                break;  // the title is finished
            cell = &t->cells[s.current_cell];
            s.in_cell = 0;
            if (cell->first_sector >= total_sectors()) {
                // The cell points past the data on hand.
                skip_rest_of_title(t);
                break;
            }
            const bool reposition = cell->first_sector != previous_last + 1 || s.reposition;
            s.reposition = false;
            if (reposition && position_files(cell->first_sector) < 0) {
                s.error_sector = cell->first_sector;
                break;
            }
        }
    }
    if (long_read)
        ui_progress_end();
    return delivered;
}

void dvdinput_refill()
{
    InputState &s = in();
    s.fill = 0;
    s.read_pos = 0;
    if (!vobfilter_is_open())
        return;
    if (s.title_index == -1) {
        while (s.fill < kScanRefill) {
            const int r = filter_step(nullptr);
            if (r != VOBFILTER_OK) {
                if (r == VOBFILTER_LOST_SYNC)
                    record_error();
                break;
            }
        }
        return;
    }
    if (SectorStream *stream = vobfilter_stream())
        if (stream->sector >= 0)
            s.position = stream->sector;
    dvdinput_read(s.bulk ? static_cast<int>(s.buffer_size / VOB_SECTOR_SIZE) : kInteractiveSectors);
}

int ps_read_block(uint8_t *dest, int count)
{
    InputState &s = in();
    if (!s.open || count <= 0)
        return 0;
    int done = 0;
    while (done < count) {
        const int64_t avail = s.fill - s.read_pos;
        if (avail > 0) {
            const int take = static_cast<int>(std::min<int64_t>(avail, count - done));
            std::memcpy(dest + done, s.buffer.data() + s.read_pos, static_cast<size_t>(take));
            s.read_pos += take;
            done += take;
            continue;
        }
        if (s.error_sector >= 0 && !vobfilter_is_open())
            break;
        dvdinput_refill();
        if (s.fill == 0)
            break;
    }
    s.position += done / VOB_SECTOR_SIZE;
    s.handed += done;
    s.last_block = done;
    if (done > 0)
        return done;  // a title ending inside the block still hands out its last sectors
    return s.error_sector >= 0 ? -1 : 0;
}

void dvdinput_set_bulk_read(int on) { in().bulk = on ? 1 : 0; }
int64_t dvdinput_error_sector() { return in().error_sector; }
int64_t dvdinput_skipped_sectors() { return in().skipped; }

int64_t dvdinput_damage_behind(int offset)
{
    const InputState &s = in();
    const int64_t reader = s.handed - s.last_block + std::clamp(offset, 0, s.last_block);
    return std::upper_bound(s.damage_at.begin(), s.damage_at.end(), reader) - s.damage_at.begin();
}
void dvdinput_count_skipped(int64_t sectors) { in().skipped += std::max<int64_t>(sectors, 0); }
void dvdinput_reset_skipped() { in().skipped = 0; }

int dvdinput_find_cell(int64_t sector)
{
    const DvdTitle *t = current_title();
    if (!t)
        return 0;
    for (int c = 0; c < t->cell_count; ++c)
        if (sector >= t->cells[c].first_sector && sector <= t->cells[c].last_sector)
            return c;
    return 0;
}

int dvdinput_close()
{
    InputState &s = in();
    vobfilter_close_if_open();
    free_buffer(s);
    s.fill = s.read_pos = 0;
    s.open = false;
    s.raw_flag = 0;
    vobfile_set_raw_drive(false);
    if (s.raw_loaded) {
        s.raw_loaded = false;
        rawroute_close();
    }
    return 1;
}

bool dvdinput_is_open() { return in().open; }

int64_t dvdinput_part_base()
{
    const InputState &s = in();
    const int part = dvdinput_part_index();
    int64_t base = 0;
    for (int i = 0; i < part && i < static_cast<int>(s.part_sectors.size()); ++i)
        base += s.part_sectors[static_cast<size_t>(i)];
    return base;
}

int64_t dvdinput_position() { return in().position; }

int dvdinput_part_index()
{
    SectorStream *stream = vobfilter_stream();
    if (!stream || !stream->set)
        return 0;
    return std::max(stream->set->open_part, 0);
}

int64_t dvdinput_part_sectors(int index)
{
    const InputState &s = in();
    if (index < 0 || index >= static_cast<int>(s.part_sectors.size()))
        return 0;
    return s.part_sectors[static_cast<size_t>(index)];
}

int dvdinput_current_cell() { return in().current_cell; }
