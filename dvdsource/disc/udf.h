#pragma once
// File lookup on a raw DVD: finds a file by its path in the disc's UDF file system (ECMA-167 as the
// OSTA UDF profile uses it) through the sector reads of the raw-disc layer, and gives the sectors of
// the file's data.
//
// Everything read from the disc is outside data: each descriptor is read through the checked byte
// reader and every length or position is checked against the block it lies in, the data read and the
// disc's capacity before use. A damaged or hostile disc gives "not found" (null or false), never a
// read outside a buffer or an endless walk.

#include <cstdint>
#include <vector>

#include "dvdsource/disc/rawdisc.h"

constexpr uint32_t UDF_BLOCK_LENGTH = 2048;
// A directory larger than this is taken as damage (DVD directories take one or two blocks).
constexpr uint32_t UDF_MAX_DIRECTORY_BLOCKS = 4096;
// Volume descriptor sequences are scanned for at most this many blocks.
constexpr uint32_t UDF_MAX_SEQUENCE_BLOCKS = 256;

// Descriptor tag identifiers.
enum : uint16_t {
    UDF_TAG_ANCHOR = 2,
    UDF_TAG_PARTITION = 5,
    UDF_TAG_LOGICAL_VOLUME = 6,
    UDF_TAG_TERMINATING = 8,
    UDF_TAG_FILE_SET = 256,
    UDF_TAG_FILE_IDENTIFIER = 257,
    UDF_TAG_FILE_ENTRY = 261,
};

// A directory being walked. The caller owns the cursor udf_find_file returns and frees it with
// udf_free_cursor.
struct UdfDirCursor {
    char name[256] = {};                // name of the current entry (8-bit characters)
    uint8_t is_directory = 1;           // the current entry is a directory (1 for a freshly opened one)
    uint8_t is_parent = 0;              // the current entry is the parent-directory entry
    uint8_t is_deleted = 0;             // the current entry is marked deleted (it never matches a name)
    uint32_t length_mask = 0x3FFFFFFF;  // applied to allocation-descriptor lengths
    std::vector<uint8_t> dir_data;      // the whole directory, read on the first step
    int64_t current = -1;               // offset of the current File Identifier Descriptor; -1 none
    uint32_t current_size = 0;          // its size, rounded to 4 bytes
    uint32_t current_icb = 0;           // its File Entry's block, partition-relative
    uint32_t partition_start = 0;       // absolute sector of block 0 of the partition
    uint32_t first_block = 0;           // the directory's data, partition-relative
    uint32_t last_block = 0;
    uint32_t block_length = UDF_BLOCK_LENGTH;
    int64_t remaining = 0;         // bytes of the directory's information length not stepped over
    uint32_t disc_last_block = 0;  // last block of the disc (READ CAPACITY): bounds every address
};

// What the last udf_mount found (zeros where it did not get that far): for diagnostics and tests.
struct UdfMountInfo {
    uint32_t anchor_block = 0;   // 256, or the last block
    uint32_t main_sequence = 0;  // first block of the main volume descriptor sequence
    uint32_t main_blocks = 0;    // blocks of it that may be scanned
    uint32_t reserve_sequence = 0;
    uint32_t reserve_blocks = 0;
    uint32_t partition_start = 0;
    uint32_t file_set_block = 0;  // partition-relative
    uint32_t root_block = 0;      // partition-relative
    bool mounted = false;
};
UdfMountInfo udf_last_mount();

// Mounts the disc: anchor at block 256 or the last block, partition `partition`, logical volume,
// file set, root directory. A new cursor on the root (its name the logical volume identifier), or
// null. `mask_flag` set keeps bit 30 of extent lengths (mask 0x7FFFFFFF), clear drops it.
UdfDirCursor *udf_mount(ScsiAddress address, uint16_t partition, bool mask_flag);
// Finds `path` (components split at '/' and '\', compared without regard to ASCII case): a cursor
// whose current entry is the file (or directory), or null.
UdfDirCursor *udf_find_file(ScsiAddress address, uint16_t partition, bool mask_flag, const char *path);
// The absolute first and last sector of the data of the cursor's current entry. A file recorded in
// several extents is given whole when they follow each other on the disc, else refused (false), as
// is a file whose recorded extents hold less than its information length, or an empty file.
// `info_length` (optional) receives the entry's information length.
bool udf_file_extent(ScsiAddress address, const UdfDirCursor *cursor, uint32_t *first, uint32_t *last,
                     uint64_t *info_length = nullptr);
void udf_free_cursor(UdfDirCursor *cursor);

// The first allocation descriptor of a File Entry block as a range of partition-relative blocks.
// False for descriptors embedded in the entry (kind 3 and above), no descriptor, lengths that do not
// fit the block, and an empty extent.
bool udf_first_extent(const uint8_t *file_entry, uint32_t block_length, uint32_t length_mask, uint32_t *first,
                      uint32_t *last);
// OSTA compressed d-characters to 8-bit text (16-bit characters keep their low byte). `destination`
// holds 256 chars; longer names are cut.
char *udf_decode_name(const uint8_t *chars, uint32_t length, char *destination);
// Steps to the next entry: the cursor, or null at the end (and on damage).
UdfDirCursor *udf_next_entry(ScsiAddress address, UdfDirCursor *cursor);
// Opens the directory named by the current entry: a new cursor, or null.
UdfDirCursor *udf_open_subdir(ScsiAddress address, const UdfDirCursor *cursor);
// Steps through the cursor's entries to the first that is named `component` and not deleted: the
// cursor holding it, or null.
UdfDirCursor *udf_search_dir(ScsiAddress address, UdfDirCursor *cursor, const char *component);

// Resets the module's state (the last mount's record).
void udf_reset();
