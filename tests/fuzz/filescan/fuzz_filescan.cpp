// The file scan over arbitrary file contents: the pack filter, the stream reader in scan mode, the
// video header walk with the pulldown look-ahead and the MPEG-1 check all read them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "dvdsource/filescan.h"
#include "common/host.h"
#include "dvdsource/disc/ifo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/fuzz_filescan_" + std::to_string(getpid()) + ".vob";
    static const bool cleanup = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)cleanup;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const char *paths[2] = {path.c_str(), path.c_str()};
    // Two files: the second scan starts from what the first one left.
    dvdsrc_scan_files(size % 2 ? 2 : 1, paths, 0, 1, 1, 0);
    title_table_reset();
    host_headless().clear_messages();
    return 0;
}
