/*
 * Reads a UDF file system straight from disc sectors. udf_mount checks the capacity and finds the
 * anchor at block 256, or failing that at the last block. It scans the main, then the reserve,
 * descriptor sequence for the partition and logical volume descriptors, reads the file set
 * descriptor and opens the root directory as a cursor. udf_next_entry loads a directory's whole
 * data into its cursor and steps through the file identifiers; path lookup is built on top of it.
 * udf_file_extent turns the entry under a cursor into one absolute block range. The only shared
 * state is the record of the last mount.
 */
#include "dvdsource/disc/udf.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/bytereader.h"

namespace {

// Holds what udf_last_mount reports; udf_reset empties it.
struct UdfModule {
    UdfMountInfo last_mount;
};

UdfModule &module()
{
    static UdfModule m;
    return m;
}

using Block = uint8_t[UDF_BLOCK_LENGTH];

// Reads one absolute block, refusing addresses past the end of the disc.
bool read_block(ScsiAddress address, uint64_t lba, uint32_t disc_last, uint8_t *dst)
{
    // disc_last is the last block address from READ CAPACITY, so reading that block itself is
    // allowed.
    if (lba > disc_last)
        return false;
    return scsi_read_sectors(address, static_cast<uint32_t>(lba), 1, UDF_BLOCK_LENGTH, dst) == SCSI_DONE;
}

// The descriptor tag identifier is the block's first two bytes, little-endian.
uint16_t tag_of(const uint8_t *block)
{
    ByteReader r(block, UDF_BLOCK_LENGTH);
    return r.le16();
}

// File Entry layout: ICB tag file type at 27, flags at 34, information length at 56, L_EA at 168,
// L_AD at 172, descriptors from 176 + L_EA.
constexpr size_t FE_FILE_TYPE = 27;
constexpr size_t FE_ICB_FLAGS = 34;
constexpr size_t FE_INFO_LENGTH = 56;
constexpr size_t FE_L_EA = 168;
constexpr size_t FE_DESCRIPTORS = 176;
constexpr uint8_t FILE_TYPE_DIRECTORY = 4;

// A File Entry's descriptor list, with the descriptor kind taken from the low three bits of the
// ICB flags.
struct AllocationArea {
    uint32_t kind = 0;       // 0 short, 1 long, 2 extended
    ByteReader descriptors;  // exactly L_AD bytes, inside the block
};

// The allocation descriptors of a File Entry, with L_EA and L_AD checked against the block.
bool allocation_area(const uint8_t *fe, uint32_t block_length, AllocationArea *area)
{
    // The reader never reaches past UDF_BLOCK_LENGTH, the size of the buffers that File Entries
    // are read into.
    ByteReader r(fe, std::min<uint32_t>(block_length, UDF_BLOCK_LENGTH));
    r.seek(FE_ICB_FLAGS);
    uint32_t kind = r.le16() & 7;
    r.seek(FE_L_EA);
    uint32_t l_ea = r.le32();
    uint32_t l_ad = r.le32();
    // Kinds 3 to 7 and an empty list are refused. The bounds that follow are written as
    // subtractions, so a huge L_EA or L_AD cannot wrap the sum. With a 2048-byte block, at most
    // 1872 bytes remain for both together.
    if (!r.ok() || kind >= 3 || l_ad == 0)
        return false;
    // Both lengths come from the disc: their sum must stay within the block.
    if (l_ea > r.size() - FE_DESCRIPTORS || l_ad > r.size() - FE_DESCRIPTORS - l_ea)
        return false;
    area->kind = kind;
    area->descriptors = r.at(FE_DESCRIPTORS + l_ea, l_ad);
    return area->descriptors.ok();
}

// Short, long and extended descriptors are 8, 16 and 20 bytes.
size_t descriptor_size(uint32_t kind) { return kind == 0 ? 8 : kind == 1 ? 16 : 20; }

// Reads one allocation descriptor: raw length word and partition-relative position.
bool next_descriptor(AllocationArea *area, uint32_t *raw_length, uint32_t *position)
{
    // d covers exactly one descriptor of the area's kind; if fewer bytes are left, it is not ok.
    ByteReader d = area->descriptors.sub(descriptor_size(area->kind));
    if (!d.ok())
        return false;
    *raw_length = d.le32();
    // The length is at offset 0 in every kind. The position follows it at 4 in short and long
    // descriptors, and sits at 12 in extended ones.
    if (area->kind == 2)
        d.seek(12);
    *position = d.le32();
    return d.ok();
}

uint64_t info_length_of(const uint8_t *fe)
{
    ByteReader r(fe, UDF_BLOCK_LENGTH);
    r.seek(FE_INFO_LENGTH);
    return r.le64();
}

// The file type byte is read straight from the block, with no bounds check; the offset lies within
// any Block.
uint8_t file_type_of(const uint8_t *fe) { return fe[FE_FILE_TYPE]; }

// Only ASCII a to z are folded to upper case; every other byte must match exactly.
bool ascii_equal_nocase(const char *a, size_t alen, const char *b, size_t blen)
{
    if (alen != blen)
        return false;
    for (size_t i = 0; i < alen; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// A directory's data range, checked to lie on the disc and to be of a size we are willing to read.
bool directory_range_ok(const UdfDirCursor *c)
{
    if (c->last_block < c->first_block)
        return false;
    // The sum is done in 64 bits, so a range of 0 to UINT32_MAX cannot wrap. Directories longer
    // than UDF_MAX_DIRECTORY_BLOCKS are refused.
    if (static_cast<uint64_t>(c->last_block) - c->first_block + 1 > UDF_MAX_DIRECTORY_BLOCKS)
        return false;
    // The directory's last block, made absolute, must not lie past the disc's last block.
    return static_cast<uint64_t>(c->partition_start) + c->last_block <= c->disc_last_block;
}

// Fills a new cursor on the directory whose File Entry is `fe`.
UdfDirCursor *open_directory(const uint8_t *fe, const UdfDirCursor &like)
{
    // The cursor takes its name, lengths and disc bounds from like: for the root that is the
    // volume name, and for a subdirectory its parent's cursor.
    if (tag_of(fe) != UDF_TAG_FILE_ENTRY || file_type_of(fe) != FILE_TYPE_DIRECTORY)
        return nullptr;
    auto *c = new UdfDirCursor;
    std::memcpy(c->name, like.name, sizeof c->name);
    c->block_length = like.block_length;
    c->length_mask = like.length_mask;
    c->partition_start = like.partition_start;
    c->disc_last_block = like.disc_last_block;
    uint64_t info = info_length_of(fe);
    // The information length is unsigned on disc; it is clamped into the signed count of bytes
    // still to walk.
    c->remaining = info > INT64_MAX ? INT64_MAX : static_cast<int64_t>(info);
    // A directory without a usable extent cannot be walked: the open fails rather than yield a
    // cursor that reads nothing.
    if (!udf_first_extent(fe, c->block_length, c->length_mask, &c->first_block, &c->last_block) ||
        !directory_range_ok(c)) {
        delete c;
        return nullptr;
    }
    return c;
}

struct Sequence {
    uint32_t first = 0;
    uint32_t blocks = 0;
};

// A sequence's block count is its byte length rounded up: 4096 gives 2 and 4097 gives 3. The count
// is then capped by UDF_MAX_SEQUENCE_BLOCKS and by the blocks left on the disc. A zero length or a
// location past the end gives 0 blocks, which scan_sequence does not read.
Sequence sequence_of(uint32_t length, uint32_t location, uint32_t disc_last)
{
    Sequence s;
    if (length == 0 || location > disc_last)
        return s;
    uint64_t blocks = (static_cast<uint64_t>(length) - 1) / UDF_BLOCK_LENGTH + 1;
    blocks = std::min<uint64_t>(blocks, UDF_MAX_SEQUENCE_BLOCKS);
    blocks = std::min<uint64_t>(blocks, static_cast<uint64_t>(disc_last) - location + 1);
    s.first = location;
    s.blocks = static_cast<uint32_t>(blocks);
    return s;
}

// Results of the main and reserve scans collect here; a field found in the main scan is not
// replaced by the reserve scan.
struct VolumeFound {
    bool partition = false;
    bool volume = false;
    uint32_t partition_start = 0;
    uint32_t fsd_block = 0;
    char name[256] = {};
};

void scan_sequence(ScsiAddress address, const Sequence &seq, uint16_t partition, uint32_t disc_last,
                   VolumeFound *found)
{
    Block block;
    for (uint32_t i = 0; i < seq.blocks; ++i) {
        // A block that cannot be read gets tag 0, which matches no descriptor, so it is skipped.
        uint16_t tag =
            read_block(address, static_cast<uint64_t>(seq.first) + i, disc_last, block) ? tag_of(block) : 0;
        ByteReader r(block, UDF_BLOCK_LENGTH);
        if (tag == UDF_TAG_PARTITION && !found->partition) {
            // Partition number at 22 and partition start at 188; only the partition asked for is
            // taken.
            r.seek(22);
            uint16_t number = r.le16();
            r.seek(188);
            uint32_t start = r.le32();
            if (r.ok() && number == partition && start <= disc_last) {
                found->partition = true;
                found->partition_start = start;
            }
        } else if (tag == UDF_TAG_LOGICAL_VOLUME && !found->volume) {
            // Logical block size at 212, file set descriptor block at 252 and its partition
            // reference right after. Only a 2048-byte volume on the requested partition is taken.
            r.seek(212);
            uint32_t block_size = r.le32();
            r.seek(252);
            uint32_t fsd = r.le32();
            uint16_t ref = r.le16();
            if (r.ok() && block_size == UDF_BLOCK_LENGTH && ref == partition) {
                found->volume = true;
                found->fsd_block = fsd;
                // The identifier is a 128-byte d-string: its last byte is the length used.
                ByteReader id = r.at(84, 128);
                const uint8_t *field = id.view(128);
                if (field)
                    udf_decode_name(field, std::min<uint32_t>(field[127], 127), found->name);
            }
        } else if (tag == UDF_TAG_TERMINATING) {
            // A terminating descriptor ends the sequence.
            return;
        }
        // The scan stops as soon as both descriptors are known.
        if (found->partition && found->volume)
            return;
    }
}

}  // namespace

// The first byte is the compression ID, and the length includes it. With bit 0x10 set, characters
// are two bytes and only the second of each pair is kept: {16, 0, 'A', 0, 'B'} of length 5 gives
// "AB". At most 255 characters plus the terminator are written, so destination needs 256 bytes.
char *udf_decode_name(const uint8_t *chars, uint32_t length, char *destination)
{
    destination[0] = 0;
    if (!chars || length == 0)
        return destination;
    ByteReader r(chars, length);
    uint8_t id = r.u8();
    size_t n = 0;
    if (id & 0x10) {
        while (r.has(2) && n < 255) {
            r.u8();
            destination[n++] = static_cast<char>(r.u8());
        }
    } else {
        while (r.has(1) && n < 255)
            destination[n++] = static_cast<char>(r.u8());
    }
    destination[n] = 0;
    return destination;
}

bool udf_first_extent(const uint8_t *file_entry, uint32_t block_length, uint32_t length_mask, uint32_t *first,
                      uint32_t *last)
{
    if (!file_entry || block_length == 0)
        return false;
    AllocationArea area;
    uint32_t raw = 0, position = 0;
    if (!allocation_area(file_entry, block_length, &area) || !next_descriptor(&area, &raw, &position))
        return false;
    // The mask strips the type bits at the top of the length word. 0x3FFFFFFF clears both;
    // 0x7FFFFFFF keeps bit 30.
    uint32_t length = raw & length_mask;
    if (length == 0)
        return false;  // an empty extent has no last block
    // The last block is partition-relative: position 10 with 4096 bytes of 2048-byte blocks ends
    // at block 11.
    uint64_t end = static_cast<uint64_t>(position) + (length - 1) / block_length;
    if (end > UINT32_MAX)
        return false;
    *first = position;
    *last = static_cast<uint32_t>(end);
    return true;
}

void udf_free_cursor(UdfDirCursor *cursor) { delete cursor; }

void udf_reset() { module() = UdfModule{}; }

UdfMountInfo udf_last_mount() { return module().last_mount; }

UdfDirCursor *udf_mount(ScsiAddress address, uint16_t partition, bool mask_flag)
{
    // The record is cleared first; fields set before a failure keep their values, and mounted
    // stays false.
    UdfMountInfo &info = module().last_mount;
    info = UdfMountInfo{};
    uint32_t block_length = 0, disc_last = 0;
    // Blocks must be 2048 bytes, and the disc must reach block 256, where the anchor is looked for
    // first.
    if (!scsi_read_capacity(address, &block_length, &disc_last) || block_length != UDF_BLOCK_LENGTH ||
        disc_last < 256)
        return nullptr;
    Block block;
    if (!read_block(address, 256, disc_last, block) || tag_of(block) != UDF_TAG_ANCHOR) {
        if (!read_block(address, disc_last, disc_last, block) || tag_of(block) != UDF_TAG_ANCHOR)
            return nullptr;
        info.anchor_block = disc_last;
    } else {
        info.anchor_block = 256;
    }
    ByteReader anchor(block, UDF_BLOCK_LENGTH);
    // Main sequence length and location at 16 and 20; reserve at 24 and 28.
    anchor.seek(16);
    uint32_t main_length = anchor.le32(), main_location = anchor.le32();
    uint32_t reserve_length = anchor.le32(), reserve_location = anchor.le32();
    if (!anchor.ok())
        return nullptr;

    const Sequence main_seq = sequence_of(main_length, main_location, disc_last);
    const Sequence reserve_seq = sequence_of(reserve_length, reserve_location, disc_last);
    info.main_sequence = main_seq.first;
    info.main_blocks = main_seq.blocks;
    info.reserve_sequence = reserve_seq.first;
    info.reserve_blocks = reserve_seq.blocks;
    VolumeFound found;
    scan_sequence(address, main_seq, partition, disc_last, &found);
    // The reserve sequence is read only when the main one lacks a descriptor.
    if (!found.partition || !found.volume)
        scan_sequence(address, reserve_seq, partition, disc_last, &found);
    if (!found.partition || !found.volume)
        return nullptr;
    info.partition_start = found.partition_start;
    info.file_set_block = found.fsd_block;

    if (!read_block(address, static_cast<uint64_t>(found.partition_start) + found.fsd_block, disc_last,
                    block) ||
        tag_of(block) != UDF_TAG_FILE_SET)
        return nullptr;
    ByteReader fsd(block, UDF_BLOCK_LENGTH);
    // The root directory's ICB: block at 404 and partition reference at 408.
    fsd.seek(404);
    uint32_t root_block = fsd.le32();
    uint16_t root_ref = fsd.le16();
    if (!fsd.ok() || root_ref != partition)
        return nullptr;
    info.root_block = root_block;
    // The root File Entry's tag and type are checked by open_directory.
    if (!read_block(address, static_cast<uint64_t>(found.partition_start) + root_block, disc_last, block))
        return nullptr;

    UdfDirCursor like;
    std::memcpy(like.name, found.name, sizeof like.name);
    // mask_flag selects the mask that open_directory and udf_file_extent apply to the first extent
    // length.
    like.length_mask = mask_flag ? 0x7FFFFFFF : 0x3FFFFFFF;
    like.partition_start = found.partition_start;
    like.disc_last_block = disc_last;
    UdfDirCursor *root = open_directory(block, like);
    info.mounted = root != nullptr;
    return root;
}

UdfDirCursor *udf_next_entry(ScsiAddress address, UdfDirCursor *cursor)
{
    if (!cursor)
        return nullptr;
    // An exhausted cursor gets current -1, so udf_open_subdir and udf_file_extent refuse it.
    if (cursor->remaining <= 0) {
        cursor->current = -1;
        return nullptr;
    }
    // current at 0 or above means an entry is in hand, and its size is stepped over. current -1
    // with no data means a first call, which loads the directory. current -1 with data means the
    // walk has already ended.
    if (cursor->current >= 0) {
        cursor->current += cursor->current_size;
    } else if (cursor->dir_data.empty()) {
        if (!directory_range_ok(cursor)) {
            cursor->remaining = 0;
            return nullptr;
        }
        uint32_t blocks = cursor->last_block - cursor->first_block + 1;
        // The whole directory is read in one call. directory_range_ok has kept the absolute end
        // within disc_last, so the 32-bit sum cannot wrap.
        cursor->dir_data.assign(static_cast<size_t>(blocks) * UDF_BLOCK_LENGTH, 0);
        if (scsi_read_sectors(address, cursor->partition_start + cursor->first_block, blocks,
                              UDF_BLOCK_LENGTH, cursor->dir_data.data()) != SCSI_DONE) {
            cursor->dir_data.clear();
            cursor->remaining = 0;
            cursor->current = -1;
            return nullptr;
        }
        cursor->current = 0;
    } else {
        // Stepped off the end before: nothing more.
        return nullptr;
    }

    // The entry must lie wholly inside the data read, whatever the information length claims.
    ByteReader data(cursor->dir_data.data(), cursor->dir_data.size());
    // An offset past the data ends the walk.
    if (!data.seek(static_cast<size_t>(cursor->current))) {
        cursor->current = -1;
        cursor->remaining = 0;
        return nullptr;
    }
    // The entry's window runs to the end of the data, capped at 1 MiB.
    ByteReader fid =
        data.at(static_cast<size_t>(cursor->current), std::min<size_t>(data.remaining(), 1u << 20));
    // File identifier layout: tag at 0, characteristics at 18, L_FI at 19, ICB block at 24, L_IU
    // at 36. Implementation use follows from 38, and then the identifier.
    uint16_t tag = fid.le16();
    fid.seek(18);
    uint8_t characteristics = fid.u8();
    uint8_t l_fi = fid.u8();
    fid.seek(24);
    uint32_t icb = fid.le32();
    fid.seek(36);
    uint16_t l_iu = fid.le16();
    const uint8_t *identifier = fid.skip(l_iu) ? fid.view(l_fi) : nullptr;
    if (!fid.ok() || tag != UDF_TAG_FILE_IDENTIFIER || !identifier) {
        cursor->current = -1;
        cursor->remaining = 0;
        return nullptr;
    }
    // Entries are padded to 4 bytes: L_IU 0 and L_FI 13 give 38 + 13 = 51, rounded to 52.
    cursor->current_size = (38u + l_iu + l_fi + 3u) & ~3u;
    // remaining may go below zero; the next call then ends the walk.
    cursor->remaining -= cursor->current_size;
    cursor->is_directory = (characteristics & 0x02) ? 1 : 0;
    cursor->is_deleted = (characteristics & 0x04) ? 1 : 0;
    cursor->is_parent = (characteristics & 0x08) ? 1 : 0;
    cursor->current_icb = icb;
    // A parent entry usually has L_FI 0, which gives an empty name.
    udf_decode_name(identifier, l_fi, cursor->name);
    return cursor;
}

UdfDirCursor *udf_open_subdir(ScsiAddress address, const UdfDirCursor *cursor)
{
    // Parent entries are refused, so a lookup never climbs back up.
    if (!cursor || cursor->current < 0 || !cursor->is_directory || cursor->is_parent)
        return nullptr;
    Block block;
    if (!read_block(address, static_cast<uint64_t>(cursor->partition_start) + cursor->current_icb,
                    cursor->disc_last_block, block))
        return nullptr;
    // The new cursor is separate; the caller still owns the one passed in, which stays on its
    // entry.
    return open_directory(block, *cursor);
}

UdfDirCursor *udf_search_dir(ScsiAddress address, UdfDirCursor *cursor, const char *component)
{
    if (!cursor || !component)
        return nullptr;
    size_t length = std::strlen(component);
    // The search resumes from the cursor's current entry, not the directory's start. A second
    // search on the same cursor sees only the entries after the last match.
    while (udf_next_entry(address, cursor)) {
        if (!cursor->is_deleted &&
            ascii_equal_nocase(cursor->name, std::strlen(cursor->name), component, length))
            return cursor;
    }
    return nullptr;
}

UdfDirCursor *udf_find_file(ScsiAddress address, uint16_t partition, bool mask_flag, const char *path)
{
    if (!path)
        return nullptr;
    std::vector<std::string> components;
    // The path is cut at 2047 characters. Both '/' and '\' separate components, and empty
    // components are dropped: "/VIDEO_TS//A.VOB" gives {"VIDEO_TS", "A.VOB"}.
    std::string copy(path, strnlen(path, 2047));
    size_t start = 0;
    for (size_t i = 0; i <= copy.size(); ++i) {
        if (i == copy.size() || copy[i] == '/' || copy[i] == '\\') {
            if (i > start)
                components.push_back(copy.substr(start, i - start));
            start = i + 1;
        }
    }
    if (components.empty())
        return nullptr;
    // Each lookup mounts the volume again, which also refreshes udf_last_mount.
    UdfDirCursor *dir = udf_mount(address, partition, mask_flag);
    size_t index = 0;
    while (dir) {
        if (!udf_search_dir(address, dir, components[index].c_str()))
            break;
        // The last component may name a file or a directory. The cursor returned sits on that
        // entry, and the caller frees it.
        if (index + 1 == components.size())
            return dir;
        if (!dir->is_directory)
            continue;  // a file of that name: look further along the same directory
        UdfDirCursor *sub = udf_open_subdir(address, dir);
        // A subdirectory that cannot be opened is passed over like a file, and the search
        // continues in the same directory.
        if (!sub)
            continue;
        udf_free_cursor(dir);
        dir = sub;
        ++index;
    }
    // Reached on any failure; dir may be null, and deleting null does nothing.
    udf_free_cursor(dir);
    return nullptr;
}

bool udf_file_extent(ScsiAddress address, const UdfDirCursor *cursor, uint32_t *first, uint32_t *last,
                     uint64_t *info_length)
{
    if (!cursor || cursor->current < 0 || cursor->block_length == 0)
        return false;
    Block fe;
    if (!read_block(address, static_cast<uint64_t>(cursor->partition_start) + cursor->current_icb,
                    cursor->disc_last_block, fe) ||
        tag_of(fe) != UDF_TAG_FILE_ENTRY)
        return false;
    AllocationArea area;
    if (!allocation_area(fe, cursor->block_length, &area))
        return false;
    const uint64_t bl = cursor->block_length;
    const uint64_t info = info_length_of(fe);
    // Walk every descriptor: extents that follow one another on the disc make one range; a gap, a
    // continuation of the descriptor list elsewhere, or fewer recorded bytes than the information
    // length means the file cannot be read as one range, and is reported instead of cut short.
    uint64_t range_first = 0, next_block = 0, total = 0;
    bool any = false;
    uint32_t raw = 0, position = 0;
    // Each pass reads one descriptor. The first length uses the cursor's mask; later ones always
    // drop both type bits, and the type is the top two bits.
    while (area.descriptors.remaining() >= descriptor_size(area.kind)) {
        if (!next_descriptor(&area, &raw, &position))
            return false;
        uint32_t length = raw & (any ? 0x3FFFFFFFu : cursor->length_mask);
        uint32_t type = raw >> 30;
        if (length == 0)
            break;  // the list ends
        if (any && type != 0)
            break;  // not recorded (or a pointer to more descriptors): no more file data here
        if (any) {
            // Extents must follow one another: the bytes so far must fill whole blocks, and the
            // next extent must begin at the following block. An extent at 100 of 4096 bytes sets
            // next_block to 102, where the next one must start.
            if (total % bl != 0 || position != next_block)
                return false;
        } else {
            range_first = position;
            any = true;
        }
        total += length;
        next_block = static_cast<uint64_t>(position) + (length + bl - 1) / bl;
        // Once the recorded bytes cover the information length, later descriptors are not read.
        if (total >= info)
            break;
    }
    if (!any || total == 0 || total < info)
        return false;
    // The first extent alone when the file fits in it (what callers of old expect); the joined range
    // otherwise.
    uint64_t end_block = range_first + (total - 1) / bl;
    // Partition-relative blocks become absolute by adding the partition start, and both ends must
    // fit in 32 bits and on the disc.
    uint64_t abs_first = cursor->partition_start + range_first;
    uint64_t abs_last = cursor->partition_start + end_block;
    if (abs_last > cursor->disc_last_block || abs_last > UINT32_MAX)
        return false;
    *first = static_cast<uint32_t>(abs_first);
    *last = static_cast<uint32_t>(abs_last);
    if (info_length)
        *info_length = info;
    return true;
}
