/*
 * Presents a title set's parts, or one file, as a single sequence of 2048-byte sectors, opening
 * each part lazily either through the installed raw-disc route or as a plain regular file.
 * vobfile_open records and measures the parts; vobfile_fill loads units of up to 32 KiB from the
 * open part, moving on to the next part when the measured size is used up, and vobfile_get hands
 * out slices of that unit without copying. A read error stays in the set until it is positioned
 * again. The sector stream draws one sector at a time through vobfile_get, passes each sector it
 * leaves to a sink, and repositions through vobfile_seek_sector. The raw switch, the route and the
 * test failures live in one static shared by every set.
 */
#include "dvdsource/disc/vobfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/host.h"
#include "platform/discnames.h"

namespace {

// Process-wide state reached only through module(); every set and stream sees the same switch,
// route and failure list.
struct VobFileModule {
    // Read by whichever thread decodes while the GUI thread may change them.
    std::atomic<bool> raw_drive{false};
    std::atomic<const RawDiscRoute *> route{nullptr};
    std::vector<int64_t> failing_sectors;  // sorted; set by tests before reading
};

// A function-local static, so it is built on first use, and C++ makes that construction
// thread-safe.
VobFileModule &module()
{
    static VobFileModule state;
    return state;
}

// The route pointer is loaded once, so every check applies to the same route. A route without
// locate or read_blocks is never used; release is optional.
bool raw_route_usable(const VobFileSet *set)
{
    const VobFileModule &m = module();
    const RawDiscRoute *route = m.route;
    return !set->plain_only && m.raw_drive && route && route->locate && route->read_blocks;
}

// Safe when nothing is open. Only the per-file fields are reset: error, error_sector, after_error,
// part_index and failed_part survive, which keeps a read error in place across a part change. A
// raw extent is released through whichever route is installed at this moment.
void close_current(VobFileSet *set)
{
    if (set->raw) {
        const RawDiscRoute *route = module().route;
        if (route && route->release)
            route->release(set->raw);
        delete set->raw;
        set->raw = nullptr;
    }
    if (set->fd >= 0) {
        ::close(set->fd);
        set->fd = -1;
    }
    set->open_part = -1;
    set->size = 0;
    set->file_offset = 0;
    set->position = 0;
    set->failed_offset = -1;
}

bool file_open(const VobFileSet *set) { return set->fd >= 0 || set->raw; }

// Size in bytes of a part before it is opened: through the raw route when that will be used.
int64_t measure(const VobFileSet *set, const std::string &path, std::string *resolved)
{
    // Raw size is the block count times the block length, e.g. blocks 100..115 of 2048 bytes give
    // 16 × 2048 = 32768. The extent is released at once, because vobfile_open_part locates the
    // part again when it is opened.
    if (raw_route_usable(set)) {
        RawFileExtent extent{};
        if (module().route.load()->locate(path.c_str(), &extent)) {
            int64_t bytes =
                (static_cast<int64_t>(extent.last_block) - extent.first_block + 1) * extent.block_length;
            if (module().route.load()->release)
                module().route.load()->release(&extent);
            *resolved = path;
            return bytes;
        }
    }
    // Fallback: the path is looked up on the mounted file system. Anything that is not a regular
    // file counts as missing (-1), which makes every later part's base unknown.
    std::string found;
    struct stat st;
    if (!disc_find_path(path, &found) || ::stat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    *resolved = found;
    return static_cast<int64_t>(st.st_size);
}

// -1 for an index outside the list (open_part is -1 when nothing is open) and for a part whose
// base is unknown.
int64_t part_base(const VobFileSet *set, int index)
{
    if (index < 0 || index >= static_cast<int>(set->parts.size()))
        return -1;
    return set->parts[index].base;
}

bool is_last_part(const VobFileSet *set) { return set->open_part >= static_cast<int>(set->parts.size()) - 1; }

// Bytes of the open part the set may read: the size measured when the set was made, so that a part
// that shrank since then shows as short instead of pulling the next part's sectors forward.
int64_t part_limit(const VobFileSet *set)
{
    // Falls back to the open file's size when the part was not measured (bytes -1), for example
    // after an outside call to vobfile_open_part.
    if (set->open_part >= 0 && set->open_part < static_cast<int>(set->parts.size()) &&
        set->parts[set->open_part].bytes >= 0)
        return set->parts[set->open_part].bytes;
    return set->size;
}

// The failing test sector nearest at or after `first` within [first, first + count), as a sector of
// the open file; -1 when none.
int64_t first_failing_sector(const VobFileSet *set, int64_t first, int64_t count)
{
    // Failing sectors are numbered across the set, so the range is shifted by the part's base.
    // Example: base 524288, first 10, count 16; lower_bound finds 524300, which lies inside the
    // range, so 12 is returned. When the base is unknown, no test failure applies.
    const std::vector<int64_t> &fail = module().failing_sectors;
    int64_t base = part_base(set, set->open_part);
    if (fail.empty() || base < 0)
        return -1;
    auto it = std::lower_bound(fail.begin(), fail.end(), base + first);
    if (it != fail.end() && *it < base + first + count)
        return *it - base;
    return -1;
}

// pread leaves the descriptor's file position alone, so the set's own offset stays the only
// position. EINTR is retried. End of file ends the loop, and the short count is returned.
int64_t read_plain(VobFileSet *set, uint8_t *dst, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(set->fd, dst + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return VOBFILE_READ_ERROR;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Reads whole blocks only, starting at the block that holds `offset`. Example: first_block 100,
// offset 4096, length 2048 gives block 102; a count of 32768 asks for 16 blocks, capped at
// last_block - 102 + 1. A count under one block reads nothing and returns 0.
int64_t read_raw(VobFileSet *set, uint8_t *dst, int64_t count, int64_t offset)
{
    RawFileExtent *e = set->raw;
    if (e->block_length == 0)
        return VOBFILE_READ_ERROR;
    uint64_t block = e->first_block + static_cast<uint64_t>(offset) / e->block_length;
    if (block > e->last_block)
        return 0;
    uint64_t blocks =
        std::min<uint64_t>(static_cast<uint64_t>(count) / e->block_length, e->last_block - block + 1);
    if (blocks == 0)
        return 0;
    int got = module().route.load()->read_blocks(e, static_cast<uint32_t>(block),
                                                 static_cast<uint32_t>(blocks), dst);
    if (got <= 0)
        return VOBFILE_READ_ERROR;
    e->current_block = static_cast<uint32_t>(block + got);
    return static_cast<int64_t>(got) * e->block_length;
}

// Reads at a byte offset of the open file. Stops short before a failing sector, so that the sectors
// before it are delivered and the failure is met exactly at its sector by the next read; a real read
// error is narrowed down the same way, sector by sector.
int64_t read_at(VobFileSet *set, uint8_t *dst, int64_t count, int64_t offset)
{
    if (!file_open(set))
        return -1;
    if (count <= 0)
        return 0;
    // The sectors the request touches, e.g. offset 4096 and count 32768 give sectors 2 to 17.
    int64_t first = offset / VOB_SECTOR_SIZE;
    int64_t last = (offset + count - 1) / VOB_SECTOR_SIZE;
    int64_t bad = first_failing_sector(set, first, last - first + 1);
    // A failure in the first sector fails now. A later one trims the request to end just before
    // it. Example: offset 4096 with a failure at sector 5 gives count = 10240 - 4096 = 6144, three
    // sectors.
    if (bad >= 0) {
        if (bad == first)
            return VOBFILE_READ_ERROR;
        count = bad * VOB_SECTOR_SIZE - offset;
    }
    if (offset == set->failed_offset)
        return VOBFILE_READ_ERROR;
    int64_t n = set->raw ? read_raw(set, dst, count, offset) : read_plain(set, dst, count, offset);
    // Success, a short read and a single-sector failure are final. Only a multi-sector failure is
    // retried piece by piece below.
    if (n != VOBFILE_READ_ERROR || count <= VOB_SECTOR_SIZE)
        return n;
    int64_t done = 0;
    while (done < count) {
        // Each step runs to the next sector boundary, e.g. offset 1000 gives a first step of 1048
        // bytes and 2048-byte steps after it.
        int64_t step = std::min<int64_t>(VOB_SECTOR_SIZE - (offset + done) % VOB_SECTOR_SIZE, count - done);
        int64_t got = set->raw ? read_raw(set, dst + done, step, offset + done)
                               : read_plain(set, dst + done, step, offset + done);
        if (got <= 0) {
            // Remembering where the narrowed failure lies makes the next read that starts there
            // fail at once. The sectors read before it are returned now.
            if (done > 0 && got == VOBFILE_READ_ERROR)
                set->failed_offset = offset + done;
            return done > 0 ? done : got;
        }
        done += got;
        if (got < step)
            break;
    }
    return done;
}

// The error is sticky: vobfile_fill returns it until a seek or a part index open clears it.
// after_error makes the next unit a single sector. A part of -1 leaves failed_part as it was, for
// read errors that are not a missing part.
int fail(VobFileSet *set, int64_t sector, int part)
{
    set->error = VOBFILE_READ_ERROR;
    set->error_sector = sector;
    set->after_error = true;
    if (part >= 0)
        set->failed_part = part;
    set->used = set->valid = 0;
    set->end = true;
    return VOBFILE_READ_ERROR;
}

// part_index moves past `index` even when the open fails, so the walk never retries the same part.
// The resolved path is preferred when measuring found one. open_part is set here, not by
// vobfile_open_part.
bool open_list_part(VobFileSet *set, int index)
{
    close_current(set);
    set->part_index = index + 1;
    if (index < 0 || index >= static_cast<int>(set->parts.size()))
        return false;
    VobFilePart &part = set->parts[index];
    const std::string &name = part.path.empty() ? part.name : part.path;
    if (!vobfile_open_part(name.c_str(), set))
        return false;
    set->open_part = index;
    return true;
}

}  // namespace

VobFileSet *vobfile_open(const char *path, int flags, int)
{
    if (!path || !*path)
        return nullptr;
    auto *set = new VobFileSet;
    set->plain_only = (flags & VOBFILE_PLAIN_ONLY) != 0;
    // The names run until an empty one. Each base is the previous base plus the previous part's
    // whole sectors, e.g. a first part of 1073739776 bytes (524287 sectors) puts the second at
    // 524287. Once -1, the base stays -1. source_path becomes ':' plus the first name. Nothing is
    // opened: open_part -1 and part_index 0 make the first fill open part 0.
    if (path[0] == ':') {
        set->source_path = ":";
        int64_t base = 0;
        for (const char *p = path + 1; *p; p += std::strlen(p) + 1) {
            VobFilePart part;
            part.name = p;
            part.bytes = measure(set, part.name, &part.path);
            part.base = base;
            // A missing part has no size, so no part after it can be placed.
            base = (base < 0 || part.bytes < 0) ? -1 : base + part.bytes / VOB_SECTOR_SIZE;
            set->parts.push_back(std::move(part));
            if (set->source_path.size() == 1)
                set->source_path += p;
        }
        set->part_count = static_cast<int>(set->parts.size());
        return set;
    }
    // A single path is opened now. part_count stays -1, which vobfile_fill treats as "no further
    // part". The measured size is recorded so that part_limit has it.
    set->source_path = path;
    VobFilePart part;
    part.name = path;
    part.base = 0;
    set->parts.push_back(part);
    if (!vobfile_open_part(path, set)) {
        delete set;
        return nullptr;
    }
    set->open_part = 0;
    set->part_index = 1;
    set->parts[0].bytes = set->size;
    set->parts[0].path = path;
    return set;
}

bool vobfile_open_part(const char *path, VobFileSet *set)
{
    if (!set)
        return false;
    close_current(set);
    set->end = false;
    set->used = set->valid = 0;
    if (!path || !*path)
        return false;
    // An extent with a zero block length or with its blocks reversed is not used; the part is then
    // read as a plain file.
    if (raw_route_usable(set)) {
        RawFileExtent extent{};
        if (module().route.load()->locate(path, &extent) && extent.block_length > 0 &&
            extent.last_block >= extent.first_block) {
            extent.current_block = extent.first_block;
            set->raw = new RawFileExtent(extent);
            set->size =
                (static_cast<int64_t>(extent.last_block) - extent.first_block + 1) * extent.block_length;
            return true;
        }
    }
    // Logged only when the switch is on and no route is installed, not when an installed route
    // cannot place the path.
    if (!set->plain_only && module().raw_drive && !module().route)
        ui_log_line("raw disc access is not available; reading the plain file");
    std::string found = disc_resolve_path(path);
    // Not blocking: a FIFO would wait here for a writer that never comes. Only a regular file is
    // read, as the part lists measure them.
    int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // Only after the file is known to be regular is O_NONBLOCK cleared, so later preads wait for
    // the disc normally.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    // The size comes from seeking to the end. The file position does not matter afterwards,
    // because reads use pread.
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        return false;
    }
    set->fd = fd;
    set->size = static_cast<int64_t>(end);
    return true;
}

// The error fields are cleared so that the new part starts clean; after_error is left as it was. A
// failure records the index in failed_part.
bool vobfile_open_part_index(VobFileSet *set, int index)
{
    if (!set)
        return false;
    set->error = 0;
    set->error_sector = -1;
    if (!open_list_part(set, index)) {
        set->failed_part = index;
        return false;
    }
    return true;
}

// Seeking to exactly the end is allowed. A raw file is positioned on whole blocks, e.g. 5000
// becomes 4096, and that rounded offset is returned. The unit, end flag, error and failed_offset
// are dropped. A raw file whose route is no longer usable cannot be sought.
int64_t vobfile_seek(VobFileSet *set, int64_t offset, int origin)
{
    if (!set || !file_open(set) || origin != SEEK_SET || offset < 0 || offset > set->size)
        return -1;
    if (set->raw) {
        if (!raw_route_usable(set))
            return -1;
        offset -= offset % set->raw->block_length;
        set->raw->current_block =
            set->raw->first_block + static_cast<uint32_t>(offset / set->raw->block_length);
    }
    set->file_offset = offset;
    set->position = offset / VOB_SECTOR_SIZE;
    set->used = set->valid = 0;
    set->end = false;
    set->error = 0;
    set->error_sector = -1;
    set->failed_offset = -1;
    return offset;
}

// Positions the set at a sector counted from the start of the first part, opening the part that
// holds it, and drops the loaded unit. 0, or -1 when no known part holds the sector or it cannot be
// opened.
static int vobfile_seek_sector(VobFileSet *set, int64_t sector)
{
    if (!set || sector < 0)
        return -1;
    int n = static_cast<int>(set->parts.size());
    for (int i = 0; i < n; ++i) {
        const VobFilePart &part = set->parts[i];
        if (part.base < 0 || part.bytes < 0)
            break;
        // Parts before the last count whole sectors only. The last also counts its short tail,
        // e.g. 5000 bytes make 3 sectors. The walk stops at the first unknown part, because every
        // later base is unknown too.
        int64_t sectors = part.bytes / VOB_SECTOR_SIZE;
        if (i == n - 1 && part.bytes % VOB_SECTOR_SIZE)
            ++sectors;  // the short sector that ends the last file
        if (sector < part.base || sector >= part.base + sectors)
            continue;
        // Example: bases 0 and 524287, sector 524290: part 1 is opened unless it is already open,
        // and it is sought to 3 × 2048 = 6144.
        if (set->open_part != i && !vobfile_open_part_index(set, i))
            return -1;
        return vobfile_seek(set, (sector - part.base) * VOB_SECTOR_SIZE, SEEK_SET) < 0 ? -1 : 0;
    }
    return -1;
}

// Reads straight into `dst`, bypassing the unit buffer. It is capped by the open file's size, not
// by the part's measured size. An error is returned here but not kept in the set.
int64_t vobfile_read(VobFileSet *set, void *dst, size_t count)
{
    if (!set || !file_open(set))
        return -1;
    int64_t want = std::min<int64_t>(static_cast<int64_t>(count), set->size - set->file_offset);
    if (want <= 0)
        return 0;
    int64_t n = read_at(set, static_cast<uint8_t *>(dst), want, set->file_offset);
    if (n < 0)
        return VOBFILE_READ_ERROR;
    set->file_offset += n;
    set->position = set->file_offset / VOB_SECTOR_SIZE;
    return n;
}

int vobfile_fill(VobFileSet *set)
{
    if (!set)
        return -1;
    if (set->error)
        return set->error;  // stays until the set is positioned again
    // Loop: open the next part when none is open, close a part whose measured bytes are used up,
    // otherwise read one unit from the open part and return.
    for (;;) {
        if (!file_open(set)) {
            // A single path (part_count -1) that is closed, or a list whose parts have all been
            // tried, is the end.
            if (set->part_count < 0 || set->part_index >= set->part_count) {
                set->end = true;
                set->used = set->valid = 0;
                return -1;
            }
            int index = set->part_index;
            if (!open_list_part(set, index))
                return fail(set, part_base(set, index), index);
            continue;
        }
        // Example: measured 1073739776 bytes, file_offset 1073709056 gives remaining 30720, so
        // this unit is 15 sectors, not 16.
        int64_t remaining = part_limit(set) - set->file_offset;
        if (remaining <= 0) {
            if (set->part_count >= 0 && set->part_index < set->part_count) {
                close_current(set);
                continue;
            }
            set->end = true;
            set->used = set->valid = 0;
            return -1;
        }
        // The set sector at which this unit starts, used to report a failure; -1 when the part's
        // base is unknown.
        int64_t sector = part_base(set, set->open_part) < 0
                             ? -1
                             : part_base(set, set->open_part) + set->file_offset / VOB_SECTOR_SIZE;
        int64_t want = std::min<int64_t>(set->after_error ? VOB_SECTOR_SIZE : VOB_UNIT_SIZE, remaining);
        if (!is_last_part(set)) {
            // Inside the list only whole sectors count: a ragged tail would shift every later part.
            want -= want % VOB_SECTOR_SIZE;
            if (want == 0)
                return fail(set, sector, set->open_part);
        }
        int64_t n = read_at(set, set->buffer, want, set->file_offset);
        if (n < 0)
            return fail(set, sector, -1);
        if (n == 0)  // the part is shorter than it measured
            return fail(set, sector, set->open_part);
        // A short read inside the list is cut back to whole sectors. The next fill starts reading
        // again at the cut.
        if (n < want && !is_last_part(set)) {
            n -= n % VOB_SECTOR_SIZE;
            if (n == 0)
                return fail(set, sector, set->open_part);
        }
        set->valid = static_cast<uint32_t>(n);
        set->used = 0;
        // After one good unit, full-size units resume.
        set->after_error = false;
        set->file_offset += n;
        set->position = set->file_offset / VOB_SECTOR_SIZE;
        set->end = false;
        return 0;
    }
}

// The pointer aims into set->buffer and holds only until the next fill. A new unit is loaded only
// once the current one is used up. Example: a 1000-byte tail asked for 2048 gives got 1000 and
// sets end.
int vobfile_get(uint8_t **data, uint32_t count, uint32_t *got, VobFileSet *set)
{
    *data = nullptr;
    *got = 0;
    if (!set)
        return -1;
    if (set->used >= set->valid) {
        int r = vobfile_fill(set);
        if (r)
            return r;
    }
    uint32_t avail = set->valid - set->used;
    uint32_t take = std::min(count, avail);
    *data = set->buffer + set->used;
    *got = take;
    set->used += take;
    if (take < count)
        set->end = true;
    return 0;
}

void vobfile_close(VobFileSet *set)
{
    if (!set)
        return;
    close_current(set);
    delete set;
}

// Every part is rounded down, the last one included, unlike vobfile_seek_sector, which counts the
// last part's short sector.
int64_t vobfile_total_sectors(const VobFileSet *set)
{
    if (!set)
        return -1;
    int64_t total = 0;
    for (const VobFilePart &p : set->parts) {
        if (p.bytes < 0)
            return -1;
        total += p.bytes / VOB_SECTOR_SIZE;
    }
    return total;
}

// Example: {"A", "B"} gives ":A\0B\0\0"; the embedded zero bytes stay in the std::string, and
// vobfile_open stops at the empty name.
std::string vobfile_make_part_list(const std::vector<std::string> &paths)
{
    std::string list = ":";
    for (const std::string &p : paths) {
        list += p;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

void vobfile_set_raw_drive(bool on) { module().raw_drive = on; }
bool vobfile_raw_drive() { return module().raw_drive; }

// The swap is atomic. Raw files that are already open are read and released through whichever
// route is installed at the time of each call.
const RawDiscRoute *vobfile_install_raw_route(const RawDiscRoute *route)
{
    return module().route.exchange(route);
}

bool vobfile_raw_available() { return module().route != nullptr; }

// A sorted copy lets first_failing_sector use lower_bound.
void vobfile_fail_sectors(const std::vector<int64_t> &sectors)
{
    std::vector<int64_t> sorted = sectors;
    std::sort(sorted.begin(), sorted.end());
    module().failing_sectors = std::move(sorted);
}

void vobfile_reset()
{
    VobFileModule &m = module();
    m.raw_drive = false;
    m.route = nullptr;
    m.failing_sectors.clear();
}

// ---- Sector stream ----

namespace {

// file_offset lies past the whole unit, so subtracting the bytes still unused and this slice gives
// where the slice began. Example: a unit read at 32768 (valid 32768) after a second slice (used
// 4096): 65536 - 28672 - 2048 = 34816, which is sector 17 of the part, plus the base.
void enter_sector(SectorStream *s)
{
    ++s->sector_count;
    uint32_t got = 0;
    VobFileSet *set = s->set;
    int r = vobfile_get(&s->data, s->sector_size, &got, set);
    s->bytes = got;
    s->offset = 0;
    s->has_packets = 0;
    if (r == 0) {
        int64_t base = part_base(set, set->open_part);
        s->sector = base < 0
                        ? -1
                        : base + (set->file_offset - static_cast<int64_t>(set->valid - set->used) - got) /
                                     VOB_SECTOR_SIZE;
        return;
    }
    // A fill result of -1 is the end. VOBFILE_READ_ERROR is a read error, and it reports the set
    // sector the fill recorded.
    s->data = nullptr;
    s->bytes = 0;
    s->error = r == VOBFILE_READ_ERROR ? SECTORSTREAM_READ_ERROR : SECTORSTREAM_END;
    s->sector = r == VOBFILE_READ_ERROR ? set->error_sector : -1;
}

}  // namespace

// The first sector is loaded before returning. A stream whose first read fails is still returned,
// with its error set.
SectorStream *sectorstream_open(const char *path, int flags, int direct)
{
    (void)direct;
    VobFileSet *set = vobfile_open(path, flags, 0);
    if (!set)
        return nullptr;
    auto *s = new SectorStream;
    s->set = set;
    enter_sector(s);
    return s;
}

void sectorstream_set_sink(SectorStream *stream, SectorSinkFn sink, void *context)
{
    stream->sink = sink;
    stream->sink_context = context;
}

// The sink sees each sector as the stream leaves it, with keep equal to its output mark. Only a
// refused kept sector stops the stream, and an earlier error is not overwritten. A sector shorter
// than sector_size is the last one.
void sectorstream_next(SectorStream *s)
{
    if (s->data && s->bytes) {
        bool keep = s->output_mark != 0;
        if (s->sink) {
            if (!s->sink(s->sink_context, s->data, s->bytes, keep) && keep && !s->error)
                s->error = SECTORSTREAM_REFUSED;
        }
    }
    s->output_mark = 0;
    if (s->error)
        return;
    if (s->bytes < s->sector_size) {
        s->error = SECTORSTREAM_END;
        return;
    }
    enter_sector(s);
}

// The current sector is dropped without reaching the sink. The error is cleared before the sector
// is entered, and entering may set it again.
int sectorstream_seek(SectorStream *s, int64_t sector)
{
    s->data = nullptr;
    s->bytes = 0;
    s->output_mark = 0;
    s->offset = 0;
    if (vobfile_seek_sector(s->set, sector) < 0) {
        s->error = SECTORSTREAM_READ_ERROR;
        return -1;
    }
    s->error = SECTORSTREAM_OK;
    enter_sector(s);
    return 0;
}

uint32_t sectorstream_read(uint32_t count, SectorStream *s)
{
    // Bytes past the end or after an error read as 0. Example: 00 00 01 BA with count 4 gives
    // 0x000001BA, even when it spans two sectors.
    if (count <= 4) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (s->offset >= s->bytes && !s->error)
                sectorstream_next(s);
            uint8_t b = 0;
            if (!s->error && s->offset < s->bytes)
                b = s->data[s->offset++];
            v = (v << 8) | b;
        }
        return v;
    }
    // Skipping moves the offset and enters later sectors, handing each one it leaves to the sink.
    // It always returns 0.
    while (count > 0 && !s->error) {
        if (s->offset >= s->bytes) {
            sectorstream_next(s);
            continue;
        }
        uint32_t step = std::min(count, s->bytes - s->offset);
        s->offset += step;
        count -= step;
    }
    return 0;
}

// Relative to the read position and limited to the current sector; outside it, 0 is returned,
// which cannot be told apart from a zero byte.
uint8_t sectorstream_peek(int32_t offset, const SectorStream *s)
{
    int64_t at = static_cast<int64_t>(s->offset) + offset;
    if (!s->data || at < 0 || at >= s->bytes)
        return 0;
    return s->data[at];
}

// Big-endian, e.g. bytes 01 02 with count 2 give 0x0102. A count over 4, or a range leaving the
// sector, gives 0.
uint32_t sectorstream_peek_number(int32_t offset, uint32_t count, const SectorStream *s)
{
    int64_t at = static_cast<int64_t>(s->offset) + offset;
    if (!s->data || count > 4 || at < 0 || at + count > s->bytes)
        return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i)
        v = (v << 8) | s->data[at + i];
    return v;
}

// Writes into the set's unit buffer, so the change reaches the sink when the sector is left.
bool sectorstream_poke(int32_t offset, uint8_t value, SectorStream *s)
{
    int64_t at = static_cast<int64_t>(s->offset) + offset;
    if (!s->data || at < 0 || at >= s->bytes)
        return false;
    s->data[at] = value;
    return true;
}

// A marked current sector is handed to the sink one last time, and the result is ignored. An
// unmarked one is not handed on.
void sectorstream_close(SectorStream *s)
{
    if (!s)
        return;
    if (s->output_mark && s->data && s->bytes && s->sink)
        s->sink(s->sink_context, s->data, s->bytes, true);
    vobfile_close(s->set);
    delete s;
}
