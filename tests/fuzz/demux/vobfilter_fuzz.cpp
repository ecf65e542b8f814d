// The pack filter over arbitrary sectors, checking VOB and cell ids against a small cell list.
// The input is served as a file (the filter reads through the VOB file layer). Half the inputs run
// with damage skipping on, as a title is read: a damaged sector must be passed over, never read
// past its end nor read again.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dvdsource/disc/vobfilter.h"

namespace {

int g_fd = -1;
std::string g_path;

bool sink(void *, const uint8_t *data, uint32_t length, bool)
{
    volatile uint8_t x = 0;
    for (uint32_t i = 0; i < length; ++i)
        x = x + data[i];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_fd < 0) {
        g_fd = memfd_create("vobfilter_fuzz", 0);
        if (g_fd < 0)
            return 0;
        g_path = "/proc/self/fd/" + std::to_string(g_fd);
    }
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;

    DvdCell cells[3] = {};
    cells[0].vob_id = 1;
    cells[0].cell_id = 1;
    cells[1].vob_id = 1;
    cells[1].cell_id = 0xFF;
    cells[2].vob_id = 0xFFFF;
    cells[2].cell_id = 2;
    vobfilter_set_sink(sink, nullptr);
    vobfilter_state_init(g_path);
    vobfilter_set_damage_skipping((size & 2) != 0);
    if (vobfilter_init() != 0)
        return 0;
    const int check = size & 1;
    int64_t last_damaged = -1;
    for (size_t i = 0; i < size + 16; ++i) {
        const int r = vobfilter_process(3, cells, check);
        if (r == VOBFILTER_DAMAGED) {
            // Each damaged sector is left behind: the next one is further on.
            const SectorStream *stream = vobfilter_stream();
            if (stream && !stream->error && stream->sector >= 0) {
                if (stream->sector <= last_damaged)
                    __builtin_trap();
                last_damaged = stream->sector;
            }
            continue;
        }
        if (r != VOBFILTER_OK)
            break;
    }
    vobfilter_close_if_open();
    return 0;
}
