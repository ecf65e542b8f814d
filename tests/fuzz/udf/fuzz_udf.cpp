// The UDF walk over a hostile disc: anchor, volume descriptor sequences, file set, file entries and
// identifiers must be read within their blocks, within the directory data and within the disc, and
// every walk must end.
//
// The input is a compact image (tests/fixtures/gen/udf.sh, read by rawtest::compact_transport): the
// descriptors of a small disc in a few KiB, since the fuzzer's seeds are cut to 64 KiB and a whole
// image puts its descriptors past sector 256. The image drive answers the lookup's commands from it.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "dvdsource/disc/rawdisc.h"
#include "dvdsource/disc/udf.h"
#include "platform/scsi.h"
#include "tests/unit/dvdsource/disc/rawdisc_support.h"

namespace {

int opens_left = 0;

void walk(ScsiAddress a, UdfDirCursor *dir, int depth)
{
    while (udf_next_entry(a, dir)) {
        uint32_t first = 0, last = 0;
        uint64_t info = 0;
        udf_file_extent(a, dir, &first, &last, &info);
        if (depth < 4 && opens_left > 0 && dir->is_directory && !dir->is_parent) {
            --opens_left;
            if (UdfDirCursor *sub = udf_open_subdir(a, dir)) {
                walk(a, sub, depth + 1);
                udf_free_cursor(sub);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rawdisc_reset();
    udf_reset();
    aspi_load();
    std::unique_ptr<ScsiImageTransport> drive = rawtest::compact_transport(data, size);
    ScsiAddress a = 0;
    if (!scsi_attach_transport("fuzz", std::move(drive), &a))
        return 0;

    static const char *const paths[] = {
        "/VIDEO_TS/VIDEO_TS.IFO",
        "\\video_ts\\vts_01_1.vob",
        "README.TXT",
        "/docs/deep/notes.bin",
        "/\xA9MEGA/F.TXT",
        "/docs/deep",
        "/VIDEO_TS/VIDEO_TS/VIDEO_TS/VIDEO_TS",
    };
    for (const char *p : paths) {
        if (UdfDirCursor *c = udf_find_file(a, 0, true, p)) {
            uint32_t first = 0, last_block = 0;
            udf_file_extent(a, c, &first, &last_block);
            udf_free_cursor(c);
        }
    }
    for (bool mask : {true, false}) {
        if (UdfDirCursor *root = udf_mount(a, 0, mask)) {
            opens_left = 32;
            walk(a, root, 0);
            udf_free_cursor(root);
        }
    }
    aspi_release();
    return 0;
}
