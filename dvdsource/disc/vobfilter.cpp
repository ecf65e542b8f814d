#include "dvdsource/disc/vobfilter.h"

#include <cstdio>
#include <cstring>

#include "common/bytereader.h"
#include "common/lang.h"
#include "common/host.h"

namespace {

constexpr uint32_t kEndCode = 0x000001B9;
constexpr uint32_t kPackHeader = 0x000001BA;
constexpr uint32_t kSystemHeader = 0x000001BB;
constexpr uint32_t kPrivateStream1 = 0xBD;
constexpr uint32_t kPrivateStream2 = 0xBF;  // the navigation packets
constexpr int kAnyCell = 0xFF;
constexpr int kAnyVob = 0xFFFF;

struct FilterState {
    std::string part_list;
    int32_t output_switch = 1;
    uint16_t flag_word = 7;
    int32_t sector_size = VOB_SECTOR_SIZE;
    SectorStream *stream = nullptr;
    uint32_t stream_id = 0;
    uint32_t sub_stream_id = 0;
    int32_t last_vob_id = -1;
    int32_t last_cell_id = -1;
    bool keep = true;
    bool open = false;
    bool skip_damage = false;
    SectorSinkFn sink = nullptr;
    void *sink_context = nullptr;
};

FilterState &fs()
{
    static FilterState s;
    return s;
}

// Streams whose packets carry no extension header.
bool without_extension(uint32_t id)
{
    return id == 0xBC || id == 0xBE || id == 0xBF || (id >= 0xF0 && id <= 0xF2) || id == 0xF8 || id == 0xFF;
}

int close_with(int result)
{
    vobfilter_close();
    return result;
}

// Result by the stream's error state once a unit was handled.
int result_of(const SectorStream *s)
{
    switch (s->error) {
    case SECTORSTREAM_OK:
        return VOBFILTER_OK;
    case SECTORSTREAM_END:
        return VOBFILTER_END;
    case SECTORSTREAM_REFUSED:
        return close_with(VOBFILTER_REFUSED);
    case SECTORSTREAM_READ_ERROR:
        // A damaged disc's reader goes on past what it cannot read; the stream stays where it is.
        if (fs().skip_damage)
            return VOBFILTER_UNREADABLE;
        return close_with(VOBFILTER_LOST_SYNC);
    default:
        return close_with(VOBFILTER_LOST_SYNC);
    }
}

// Lost sync. In a sector that was read without error it is damage of that sector alone (zeroed or
// garbled by a bad copy): with skipping on, the whole sector is dropped, unkept but counted, and
// the next unit is the next sector's pack. A read error still closes the filter.
int lost_sync(SectorStream *s)
{
    if (!fs().skip_damage || s->error)
        return close_with(VOBFILTER_LOST_SYNC);
    s->output_mark = 0;
    sectorstream_next(s);
    return VOBFILTER_DAMAGED;  // an error entering the next sector is reported by the next call
}

void mark_if_kept(SectorStream *s)
{
    FilterState &f = fs();
    if (f.keep && f.output_switch)
        s->output_mark = 1;
}

void log_decision(int vob_id, int cell_id, int allowed)
{
    char line[80];
    std::snprintf(line, sizeof line, "VOB %d cell %d: %s", vob_id, cell_id, allowed ? "kept" : "dropped");
    ui_log_line(line);
}

}  // namespace

void vobfilter_restart() { vobfilter_state_init(fs().part_list); }

void vobfilter_state_init(const std::string &part_list)
{
    FilterState &f = fs();
    if (f.open)
        vobfilter_close();
    const SectorSinkFn sink = f.sink;
    void *context = f.sink_context;
    f = FilterState{};
    f.part_list = part_list;
    f.sink = sink;
    f.sink_context = context;
}

void vobfilter_set_damage_skipping(bool on) { fs().skip_damage = on; }

void vobfilter_set_sink(SectorSinkFn sink, void *context)
{
    FilterState &f = fs();
    f.sink = sink;
    f.sink_context = context;
    if (f.stream)
        sectorstream_set_sink(f.stream, sink, context);
}

int vobfilter_init()
{
    FilterState &f = fs();
    if (f.open)
        return 0;
    f.keep = true;
    f.last_vob_id = f.last_cell_id = -1;
    SectorStream *s = f.part_list.empty() ? nullptr : sectorstream_open(f.part_list.c_str());
    // The first sector of the set is read only to open the stream; a reader that goes on past
    // unreadable sectors is positioned elsewhere at once, or meets it again where it reads.
    const bool unreadable_first = s && s->error == SECTORSTREAM_READ_ERROR && f.skip_damage;
    if (s && s->error && !unreadable_first) {
        sectorstream_close(s);
        s = nullptr;
    }
    if (!s) {
        // The list as a text reads ':' followed by its first path.
        char text[600];
        std::snprintf(text, sizeof text, "%s\n \"%s\"", lang_message(13), f.part_list.c_str());
        ui_show_error_once(text);
        return VOBFILTER_OPEN_FAILED;
    }
    sectorstream_set_sink(s, f.sink, f.sink_context);
    f.stream = s;
    f.open = true;
    return 0;
}

void vobfilter_close()
{
    FilterState &f = fs();
    if (f.stream) {
        // Hands a marked current sector on, as leaving it would.
        SectorStream *s = f.stream;
        if (s->data && s->bytes && s->output_mark && s->sink && !s->error)
            s->sink(s->sink_context, s->data, s->bytes, true);
        s->output_mark = 0;
        s->sink = nullptr;
        sectorstream_close(s);
    }
    f.stream = nullptr;
    f.open = false;
}

void vobfilter_close_if_open()
{
    if (fs().open)
        vobfilter_close();
}

bool vobfilter_is_open() { return fs().open; }
SectorStream *vobfilter_stream() { return fs().open ? fs().stream : nullptr; }

int vobfilter_cell_allowed(int vob_id, int cell_id, int check, int cell_count, const DvdCell *cells)
{
    int allowed = 0;
    if (!check || cell_count <= 0 || !cells) {
        allowed = 1;
    } else {
        for (int i = 0; i < cell_count && !allowed; ++i) {
            const DvdCell &c = cells[i];
            if (c.vob_id == 0 || c.cell_id == 0)
                continue;  // disabled by the angle choice
            if ((c.vob_id == vob_id && (c.cell_id == cell_id || c.cell_id == kAnyCell)) ||
                (c.vob_id == kAnyVob && c.cell_id == cell_id))
                allowed = 1;
        }
    }
    log_decision(vob_id, cell_id, allowed);
    return allowed;
}

int vobfilter_copy_sector()
{
    FilterState &f = fs();
    if (!f.open)
        return VOBFILTER_CLOSED;
    SectorStream *s = f.stream;
    if (s->error)
        return result_of(s);
    s->output_mark = 1;
    sectorstream_next(s);
    return result_of(s);
}

int vobfilter_process(int cell_count, const DvdCell *cells, int check)
{
    FilterState &f = fs();
    if (!f.open)
        return VOBFILTER_CLOSED;
    SectorStream *s = f.stream;
    if (s->error)
        return result_of(s);
    if (s->offset >= s->bytes) {
        sectorstream_next(s);
        return result_of(s);
    }

    ByteReader r(s->data + s->offset, s->bytes - s->offset);
    const uint32_t code = r.be32();
    if (r.error() || (code >> 8) != 1)
        return lost_sync(s);

    if (code == kEndCode) {
        // Nothing more in it.
    } else if (code == kPackHeader) {
        r.skip(9);
        const int stuffing = r.u8() & 7;
        r.skip(stuffing);
    } else if (code == kSystemHeader) {
        s->output_mark = 0;
        if (f.output_switch && f.keep)
            s->output_mark = 1;
        s->has_packets = 1;
        const uint16_t length = r.be16();
        r.skip(length);
    } else {
        const uint32_t id = code & 0xFF;
        f.stream_id = id;
        const uint16_t length = r.be16();
        ByteReader packet = r.sub(length);  // the whole packet must be inside the sector
        if (r.error())
            return lost_sync(s);
        if (without_extension(id)) {
            if (id == kPrivateStream2 && length >= 29 && packet.at(0, 1).u8() == 1) {
                // Data-search part of a navigation pack: VOB id and cell id of what follows.
                const int vob_id = packet.at(25, 2).be16();
                const int cell_id = packet.at(28, 1).u8();
                if (vob_id != f.last_vob_id || cell_id != f.last_cell_id) {
                    f.keep = vobfilter_cell_allowed(vob_id, cell_id, check, cell_count, cells) != 0;
                    if (!f.keep)
                        s->output_mark = 0;
                    else if (f.output_switch && s->has_packets)
                        s->output_mark = 1;
                    f.last_vob_id = vob_id;
                    f.last_cell_id = cell_id;
                }
            }
            mark_if_kept(s);
        } else {
            // Two flag bytes and the header length; private stream 1 adds its sub-stream id.
            packet.skip(2);
            const int header = packet.u8();
            const int needed = header + (id == kPrivateStream1 ? 1 : 0);
            if (packet.error() || !packet.skip(needed))
                return lost_sync(s);
            if (id == kPrivateStream1)
                f.sub_stream_id = packet.at(3 + header, 1).u8();
            mark_if_kept(s);
        }
    }
    if (r.error())
        return lost_sync(s);
    s->offset += static_cast<uint32_t>(r.pos());
    return result_of(s);
}
