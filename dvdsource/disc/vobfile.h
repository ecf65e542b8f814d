#pragma once
// Reads a title set's VOB parts (or one file) as if they were one file of 2048-byte sectors. A title
// set is cut into parts of at most 1 GiB, while its cells count sectors across them all, so the
// seams between parts are hidden here and nowhere else. Nothing here talks to the user: failures
// come back as results, and the callers, who know what was being read, report them.
//
// A part list is a text that begins with ':' and holds the paths one after another, each ended by a
// zero byte, the whole ended by an empty path (vobfile_make_part_list builds one).
//
// Sizes and offsets are 64-bit: the parts of one title set together pass 2 GiB on real discs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t VOB_SECTOR_SIZE = 2048;
constexpr uint32_t VOB_UNIT_SIZE = 32768;  // files are read in units of 16 sectors

// The read error result of the reading calls, kept in VobFileSet::error until the next seek; -1
// stays what it is in C, "nothing there" (no open file, no part left, no part holding a sector).
constexpr int VOBFILE_READ_ERROR = -2;

// A file found on a raw disc: its blocks, read through the raw-disc route rather than the file system.
struct RawFileExtent {
    void *drive;  // the route's handle of the drive
    uint32_t first_block;
    uint32_t last_block;
    uint32_t block_length;  // 2048
    uint32_t current_block;
};

// The raw-disc route: installed by the raw-disc module. Without it (or when it cannot place a path on
// a drive) every file is read as a plain file, which works for any mounted disc or copied folder.
struct RawDiscRoute {
    // Places `path` on a drive the route can read and fills `extent`; false when it cannot.
    bool (*locate)(const char *path, RawFileExtent *extent);
    // Reads `count` blocks from `block` into `dst`; the blocks read, or -1 on a read error.
    int (*read_blocks)(const RawFileExtent *extent, uint32_t block, uint32_t count, void *dst);
    // Lets go of what `locate` took (may be null).
    void (*release)(RawFileExtent *extent);
};

// One part of a set, measured when the set was made.
struct VobFilePart {
    std::string name;    // as given
    std::string path;    // the existing file it names (case-insensitive lookup); empty when none
    int64_t bytes = -1;  // size in bytes; -1 when the part could not be found
    int64_t base =
        -1;  // first sector of the part in the set; -1 when not known (a part before it is missing)
};

struct VobFileSet {
    std::string source_path;         // the path given at creation (or the ':' list)
    uint8_t buffer[VOB_UNIT_SIZE];   // the current transfer unit
    uint32_t used = 0;               // bytes of the unit already handed out
    uint32_t valid = 0;              // bytes read into the unit
    int64_t size = 0;                // size of the open file in bytes
    RawFileExtent *raw = nullptr;    // set when the open file is read through the raw route
    int fd = -1;                     // plain-file descriptor, -1 when none
    int part_count = -1;             // names in the part list; -1 for a single path
    int part_index = 0;              // parts tried so far (the open part is part_index - 1)
    std::vector<VobFilePart> parts;  // the part list (one entry for a single path)
    int64_t position = 0;            // sectors read from the open file
    int64_t file_offset = 0;         // bytes read from the open file
    int open_part = -1;              // index of the open part; -1 when none is open
    bool end = false;                // the open file is exhausted
    // A read error stays until the next seek and names where it happened, so the caller can resume past it.
    int error = 0;              // 0, or VOBFILE_READ_ERROR after a read error or a missing/short part
    int64_t error_sector = -1;  // set sector at which reading failed
    int failed_part = -1;       // part that could not be opened or was short; -1 none
    // After a read error the next unit is one sector: on a damaged disc a whole unit that fails
    // is tried again sector by sector, which costs a failing drive twice the time.
    bool after_error = false;
    // Byte offset in the open file of a sector found unreadable while a unit was read up to it;
    // reading there fails at once, without asking the drive again. -1 none; cleared by a seek.
    int64_t failed_offset = -1;
    bool plain_only = false;  // VOBFILE_PLAIN_ONLY
};

// vobfile_open flags.
enum : int {
    VOBFILE_PLAIN_ONLY = 1,  // never through the raw route (IFO files are always read as plain files)
};

// Creates a set over one path or a part list. A single path is opened at once (null when it cannot
// be); a part list measures its parts and opens them lazily. Readers of VOB data pass flags 0;
// `value` is unused and must be 0.
VobFileSet *vobfile_open(const char *path, int flags = 0, int value = 0);
// Opens `path` as the set's current file: through the raw route when the raw-drive switch is on and
// the route can place it, else as a plain file: a regular one, never a FIFO, a device or a folder
// (refused at once, not waited on). Sets size, resets the position.
bool vobfile_open_part(const char *path, VobFileSet *set);
// Closes the open part and opens part `index` (from 0) of the set's list. False when it cannot.
bool vobfile_open_part_index(VobFileSet *set, int index);
// Seeks the open file to a byte offset from its start (origin must be SEEK_SET). The new byte
// offset, or -1.
int64_t vobfile_seek(VobFileSet *set, int64_t offset, int origin);
// Reads from the open file: bytes read, 0 at the end, VOBFILE_READ_ERROR on a read error, -1 when no
// file is open.
int64_t vobfile_read(VobFileSet *set, void *dst, size_t count);
// Loads the next unit: 0, -1 at the end of all parts, or VOBFILE_READ_ERROR (also for a part that is
// missing or shorter than measured: the sectors after it are never taken in its place).
int vobfile_fill(VobFileSet *set);
// Hands out up to `count` bytes of the current unit without copying; returns the fill result.
int vobfile_get(uint8_t **data, uint32_t count, uint32_t *got, VobFileSet *set);
void vobfile_close(VobFileSet *set);

// Size of the whole set in sectors (file sizes / 2048 rounded down); -1 when a part is missing.
int64_t vobfile_total_sectors(const VobFileSet *set);

// ":" + each path + NUL, ended by an empty path.
std::string vobfile_make_part_list(const std::vector<std::string> &paths);

// The raw-drive switch of the input (off at start).
void vobfile_set_raw_drive(bool on);
bool vobfile_raw_drive();
// Installs the raw-disc route (null removes it). Returns the previous one.
const RawDiscRoute *vobfile_install_raw_route(const RawDiscRoute *route);
// False while no raw-disc route is installed: the raw route is "not available" and files are read
// as plain files.
bool vobfile_raw_available();

// Test seam: reads of these set sectors (counted from the start of the first part) fail as a
// damaged disc would. Applies to every set until cleared.
void vobfile_fail_sectors(const std::vector<int64_t> &sectors);
// Resets the module (raw switch off, no route, no failing sectors).
void vobfile_reset();

// ---- Sector stream: a one-sector window over a file set, with big-endian accessors ----

enum : uint8_t {
    SECTORSTREAM_OK = 0,
    SECTORSTREAM_END = 1,
    SECTORSTREAM_REFUSED = 2,  // the sink would not take a kept sector
    SECTORSTREAM_READ_ERROR = 3,
};

// Told of every sector the stream leaves. `keep` is the sector's output mark; a kept sector the sink
// cannot take returns false. (The DVD input installs one that counts sectors and fills its buffer.)
using SectorSinkFn = bool (*)(void *context, const uint8_t *data, uint32_t length, bool keep);

struct SectorStream {
    VobFileSet *set = nullptr;  // owned
    uint8_t *data = nullptr;
    uint32_t offset = 0;        // read position within the current sector
    uint32_t sector_count = 0;  // sectors entered since the stream was opened
    uint32_t sector_size = VOB_SECTOR_SIZE;
    uint32_t bytes = 0;  // bytes of the current sector
    uint8_t has_packets = 0;
    uint8_t output_mark = 0;
    uint8_t error = SECTORSTREAM_OK;
    int64_t sector = -1;  // set sector of the current sector
    SectorSinkFn sink = nullptr;
    void *sink_context = nullptr;
};

// Opens the stream and loads its first sector. Null when the files cannot be opened.
SectorStream *sectorstream_open(const char *path, int flags = 0, int direct = 0);
void sectorstream_set_sink(SectorStream *stream, SectorSinkFn sink, void *context);
// Leaves the current sector (handing it to the sink) and enters the next.
void sectorstream_next(SectorStream *stream);
// Drops the current sector without handing it on and enters `sector` of the set. 0 or -1.
int sectorstream_seek(SectorStream *stream, int64_t sector);
// Up to 4 bytes read as one big-endian number, across a sector end if need be; a larger count
// skips bytes instead (the filter skips what it does not parse).
uint32_t sectorstream_read(uint32_t count, SectorStream *stream);
uint8_t sectorstream_peek(int32_t offset, const SectorStream *stream);
uint32_t sectorstream_peek_number(int32_t offset, uint32_t count, const SectorStream *stream);
bool sectorstream_poke(int32_t offset, uint8_t value, SectorStream *stream);
void sectorstream_close(SectorStream *stream);
