/*
 * Connects the VOB file layer to raw disc reads. locate turns a path into the absolute block range
 * of a file on the disc's UDF file system, and stores the drive address inside the extent's drive
 * pointer. read_blocks clips a request to that range and reads it with SCSI READ; release has
 * nothing to free. rawroute_open loads the raw-disc layer and installs the route table.
 * rawroute_close releases one use, and takes the route out only when no use is left and the
 * installed route is this one.
 */
#include "dvdsource/disc/rawroute.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "dvdsource/disc/rawdisc.h"
#include "dvdsource/disc/udf.h"
#include "platform/drives.h"

namespace {

// The drive pointer holds no memory address: locate packed the ScsiAddress into it, and this
// unpacks the number.
ScsiAddress address_of(const RawFileExtent *extent)
{
    return static_cast<ScsiAddress>(reinterpret_cast<uintptr_t>(extent->drive));
}

// The path as the disc's file system sees it: what follows the mount point.
bool path_on_disc(const char *path, std::string *rest)
{
    std::string full = path;
    if (full.empty())
        return false;
    // A relative path is joined to the working directory, because mount points are matched as
    // prefixes of an absolute path.
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        full = std::string(cwd) + "/" + full;
    }
    const std::vector<OpticalMount> mounts = drive_provider().optical_mounts();
    const OpticalMount *mount = optical_mount_for_path(mounts, full);
    // The mount point is cut from the front, so that mount "/media/dvd" and
    // "/media/dvd/VIDEO_TS/A.VOB" give "/VIDEO_TS/A.VOB". A root mount keeps the whole path.
    if (!mount)
        return false;
    *rest = mount->mount_point == "/" ? full : full.substr(mount->mount_point.size());
    return true;
}

bool locate(const char *path, RawFileExtent *extent)
{
    ScsiAddress address = 0;
    std::string rest;
    if (!path || !extent || !path_on_disc(path, &rest) || !scsi_find_drive_address(path, &address))
        return false;
    // Partition 0 with the wider length mask; the volume is mounted afresh for every lookup.
    UdfDirCursor *cursor = udf_find_file(address, 0, true, rest.c_str());
    if (!cursor)
        return false;
    uint32_t first = 0, last = 0;
    // A directory is not a file to read: the plain open refuses it as well.
    bool ok = !cursor->is_directory && udf_file_extent(address, cursor, &first, &last);
    // The cursor is freed whether or not an extent was found.
    udf_free_cursor(cursor);
    if (!ok)
        return false;
    // The block range is absolute on the disc and covers the whole file; reading starts at its
    // first block.
    extent->drive = reinterpret_cast<void *>(static_cast<uintptr_t>(address));
    extent->first_block = first;
    extent->last_block = last;
    extent->block_length = UDF_BLOCK_LENGTH;
    extent->current_block = first;
    return true;
}

int read_blocks(const RawFileExtent *extent, uint32_t block, uint32_t count, void *dst)
{
    if (!extent || block < extent->first_block || block > extent->last_block || count == 0)
        return -1;
    // A request is cut at the file's end: with first 100, last 109, block 108 and count 5, two
    // blocks are read.
    uint32_t n = std::min<uint32_t>(count, extent->last_block - block + 1);
    // If any chunk fails, the whole call returns -1, even though earlier chunks may already be in
    // dst.
    if (scsi_read_sectors(address_of(extent), block, n, extent->block_length, dst) != SCSI_DONE)
        return -1;
    return static_cast<int>(n);
}

void release(RawFileExtent *) {}

const RawDiscRoute route = {locate, read_blocks, release};

}  // namespace

bool rawroute_open()
{
    if (!aspi_load())
        return false;
    vobfile_install_raw_route(&route);
    return true;
}

void rawroute_close()
{
    aspi_release();
    if (aspi_use_count() > 0)
        return;
    // Installing null returns the route that was in place, which is put back when it is not this
    // one.
    const RawDiscRoute *previous = vobfile_install_raw_route(nullptr);
    if (previous != &route)
        vobfile_install_raw_route(previous);  // someone else's route: leave it
}
