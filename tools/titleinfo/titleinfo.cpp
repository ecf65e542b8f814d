// titleinfo VTS_xx_0.IFO — prints the title table read from a video-title-set IFO as JSON, for
// comparing with other DVD readers and for looking at discs by hand. --help prints the usage.

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/host.h"
#include "dvdsource/disc/ifo.h"
#include "platform/discnames.h"

namespace {

class StderrHost final : public HostServices
{
public:
    int message_box(WindowHandle, const char *text, const char *caption, unsigned) override
    {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        return IDOK;
    }
    void progress_begin(const char *) override {}
    void progress_step(const char *, int) override {}
    void progress_end() override {}
    void pump_messages() override {}
};

std::string quoted(const char *s)
{
    std::string out = "\"";
    for (const char *p = s ? s : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void print_title(const DvdTitle &t, int index, bool last)
{
    double total = 0;
    for (int c = 0; c < t.cell_count; ++c)
        total += t.cells[c].duration;
    std::printf("    {\n      \"index\": %d,\n      \"label\": %s,\n      \"duration\": %.6f,\n", index,
                quoted(t.label).c_str(), total);
    std::printf("      \"cells\": [");
    for (int c = 0; c < t.cell_count; ++c) {
        const DvdCell &cell = t.cells[c];
        std::printf(
            "%s\n        {\"first_sector\": %d, \"last_sector\": %d, \"vob_id\": %u, \"cell_id\": %u, "
            "\"angle_flags\": %u, \"chapter\": %d, \"duration\": %.6f}",
            c ? "," : "", cell.first_sector, cell.last_sector, cell.vob_id, cell.cell_id, cell.angle_flags,
            cell.chapter, cell.duration);
    }
    std::printf("%s],\n      \"audio\": [", t.cell_count ? "\n      " : "");
    for (int a = 0; a < t.audio_count; ++a)
        std::printf("%s\n        {\"label\": %s, \"coding\": %d, \"stream\": %d}", a ? "," : "",
                    quoted(t.audio_labels[a]).c_str(), t.audio_codings[a], t.audio_streams[a]);
    std::printf("%s],\n      \"subpictures\": [", t.audio_count ? "\n      " : "");
    for (int s = 0; s < t.subpic_count; ++s)
        std::printf("%s\n        {\"label\": %s, \"stream\": %d}", s ? "," : "",
                    quoted(t.subpic_labels[s]).c_str(), t.subpic_streams[s]);
    std::printf("%s],\n      \"palette\": [", t.subpic_count ? "\n      " : "");
    for (int k = 0; k < 16; ++k)
        std::printf("%s\"%02x%02x%02x\"", k ? ", " : "", t.palette[k][0], t.palette[k][1], t.palette[k][2]);
    std::printf("]\n    }%s\n", last ? "" : ",");
}

}  // namespace

int main(int argc, char **argv)
{
    static const char kUsage[] = "usage: titleinfo VTS_xx_0.IFO\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An empty name would read as the empty table of no title set, not as a failure; an option is
    // no file's name (a file named so is reached as ./--name).
    if (argc != 2 || !argv[1][0] || argv[1][0] == '-') {
        if (argc == 2 && argv[1][0] == '-')
            std::fprintf(stderr, "titleinfo: unknown argument \"%s\"\n", argv[1]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Only a regular file is read: a FIFO would wait for a writer, a device or a folder is no IFO.
    std::string found;
    struct stat sb;
    if (disc_find_path(argv[1], &found) && stat(found.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
        std::fprintf(stderr, "titleinfo: %s is not a regular file\n", argv[1]);
        return 1;
    }
    StderrHost host;
    host_install(&host);
    TitleTable *table = ifo_open_titles(argv[1]);
    if (!table)
        return 1;
    std::printf("{\n  \"ifo\": %s,\n  \"titles\": [\n", quoted(argv[1]).c_str());
    for (int i = 0; i < table->count; ++i)
        print_title(table->titles[i], i, i + 1 == table->count);
    std::printf("  ]\n}\n");
    title_table_reset();
    host_install(nullptr);
    return 0;
}
