#include "dvdsource/disc/ifo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytereader.h"
#include "common/lang.h"
#include "common/host.h"
#include "dvdsource/streams.h"
#include "dvdsource/disc/vobfile.h"
#include "dvdsource/disc/vobfilter.h"

namespace {

// Title-set IFOs hold a few hundred KiB at most; anything far larger is not one.
constexpr int64_t kMaxIfoBytes = 64 << 20;
constexpr int kMaxAudio = 8;
constexpr int kMaxSubpictures = 32;

// Where things are in a title-set IFO (byte offsets; numbers are big-endian).
namespace vtsi {
constexpr char kMagic[] = "DVDVIDEO-VTS";
constexpr size_t kMagicBytes = 12;
constexpr size_t kChainTableSector = 0xCC;  // 4 bytes: sector of the program-chain table
// 4 bytes each: the title set's last sector (its IFO, menu VOB, title VOBs and BUP), the IFO's own
// last sector, and the sector the title VOBs start at, all counted from the IFO's first.
constexpr size_t kSetLastSector = 0x0C;
constexpr size_t kIfoLastSector = 0x1C;
constexpr size_t kTitleVobsSector = 0xC4;
// 1 byte: TV system in bits 5-4 (0 NTSC, 1 PAL), display aspect in bits 3-2 (0 4:3, 3 16:9); the
// low bits steer the subpicture listing.
constexpr size_t kVideoAttributes = 0x200;
constexpr size_t kAudioCount = 0x202;       // 2 bytes
constexpr size_t kAudioAttributes = 0x204;  // 8 bytes per entry
constexpr size_t kAudioAttributeBytes = 8;
constexpr size_t kSubpicCount = 0x254;       // 2 bytes
constexpr size_t kSubpicAttributes = 0x256;  // 6 bytes per entry, the language at +2
constexpr size_t kSubpicAttributeBytes = 6;
constexpr size_t kSubpicLanguage = 2;
}  // namespace vtsi

// The program-chain table: a count, the offset of its last byte, then 8 bytes per chain.
namespace pgcit {
constexpr size_t kHeaderBytes = 8;
constexpr size_t kLastByte = 4;
constexpr size_t kEntryBytes = 8;
constexpr size_t kChainOffset = 4;  // within an entry, from the table start
}  // namespace pgcit

// One program chain: counts and time, stream controls, palette and the offsets of its tables.
namespace pgc {
constexpr size_t kPrograms = 0x02;
constexpr size_t kCells = 0x03;
constexpr size_t kPlaybackTime = 0x04;
constexpr size_t kAudioControl = 0x0C;   // 2 bytes per entry
constexpr size_t kSubpicControl = 0x1C;  // 4 bytes per entry: 4:3, wide, letterbox, pan-scan
constexpr size_t kPalette = 0xA4;        // 16 entries of (unused, Y, Cr, Cb)
constexpr size_t kProgramMap = 0xE6;
constexpr size_t kCellPlayback = 0xE8;
constexpr size_t kCellPosition = 0xEA;
constexpr size_t kHeaderBytes = 0xEC;
constexpr uint8_t kStreamAvailable = 0x80;  // in byte 0 of an audio or subpicture control
constexpr uint8_t kAudioStreamMask = 0x07;
constexpr uint8_t kSubpicStreamMask = 0x1F;
}  // namespace pgc

// Cell playback entries (24 bytes) and cell position entries (4 bytes).
namespace cell_table {
constexpr size_t kPlaybackBytes = 24;
constexpr size_t kPlaybackTime = 4;
constexpr size_t kFirstSector = 8;
constexpr size_t kLastSector = 20;
constexpr size_t kPositionBytes = 4;
constexpr size_t kCellId = 3;  // after the 2-byte VOB id and a reserved byte
// Bits 7-6 of byte 0: where the cell stands in an angle block.
enum BlockMode : uint8_t { NOT_IN_BLOCK = 0, BLOCK_FIRST = 1, BLOCK_INSIDE = 2, BLOCK_LAST = 3 };
}  // namespace cell_table

// Bits of the first video-attribute byte that decide which subpicture streams a title lists.
constexpr uint8_t kVideoOnlyFullFrameSubpic = 0x01;  // only the 4:3 stream numbers
constexpr uint8_t kVideoNoPanScanSubpic = 0x02;      // no pan-scan stream numbers

// Angle flags: high nibble the angles of the block (1 outside one), low nibble the cell's angle.
constexpr uint8_t kAnglesUnknown = 0xF0;  // inside a block whose last cell is still to come
constexpr uint8_t kSingleAngle = 0x11;

struct IfoModule {
    TitleTable table{0, nullptr};
};

IfoModule &module()
{
    static IfoModule state;
    return state;
}

struct LanguageRow {
    char code[3];
    char name[20];
};

// Row 0 and the closing row bracket the ISO 639 codes as the IFO stores them (lower case).
const LanguageRow dvd_language_table[144] = {
    {"  ", "Not Specified"},
    {"aa", "Afar"},
    {"ab", "Abkhazian"},
    {"af", "Afrikaans"},
    {"am", "Amharic"},
    {"ar", "Arabic"},
    {"as", "Assamese"},
    {"ay", "Aymara"},
    {"az", "Azerbaijani"},
    {"ba", "Bashkir"},
    {"be", "Byelorussian"},
    {"bg", "Bulgarian"},
    {"bh", "Bihari"},
    {"bi", "Bislama"},
    {"bn", "Bengali; Bangla"},
    {"bo", "Tibetan"},
    {"br", "Breton"},
    {"ca", "Catalan"},
    {"co", "Corsican"},
    {"cs", "Czech(Ceske)"},
    {"cy", "Welsh"},
    {"da", "Dansk"},
    {"de", "Deutsch"},
    {"dz", "Bhutani"},
    {"el", "Greek"},
    {"en", "English"},
    {"eo", "Esperanto"},
    {"es", "Espanol"},
    {"et", "Estonian"},
    {"eu", "Basque"},
    {"fa", "Persian"},
    {"fi", "Suomi"},
    {"fj", "Fiji"},
    {"fo", "Faroese"},
    {"fr", "Francais"},
    {"fy", "Frisian"},
    {"ga", "Irish"},
    {"gd", "Scots Gaelic"},
    {"gl", "Galician"},
    {"gn", "Guarani"},
    {"gu", "Gujarati"},
    {"ha", "Hausa"},
    {"he", "Hebrew"},
    {"hi", "Hindi"},
    {"hr", "Hrvatski"},
    {"hu", "Magyar"},
    {"hy", "Armenian"},
    {"ia", "Interlingua"},
    {"id", "Indonesian"},
    {"ie", "Interlingue"},
    {"ik", "Inupiak"},
    {"in", "Indonesian"},
    {"is", "Islenska"},
    {"it", "Italiano"},
    {"iu", "Inuktitut"},
    {"iw", "Hebrew"},
    {"ja", "Japanese"},
    {"ji", "Yiddish"},
    {"jw", "Javanese"},
    {"ka", "Georgian"},
    {"kk", "Kazakh"},
    {"kl", "Greenlandic"},
    {"km", "Cambodian"},
    {"kn", "Kannada"},
    {"ko", "Korean"},
    {"ks", "Kashmiri"},
    {"ku", "Kurdish"},
    {"ky", "Kirghiz"},
    {"la", "Latin"},
    {"ln", "Lingala"},
    {"lo", "Laothian"},
    {"lt", "Lithuanian"},
    {"lv", "Latvian, Lettish"},
    {"mg", "Malagasy"},
    {"mi", "Maori"},
    {"mk", "Macedonian"},
    {"ml", "Malayalam"},
    {"mn", "Mongolian"},
    {"mo", "Moldavian"},
    {"mr", "Marathi"},
    {"ms", "Malay"},
    {"mt", "Maltese"},
    {"my", "Burmese"},
    {"na", "Nauru"},
    {"ne", "Nepali"},
    {"nl", "Nederlands"},
    {"no", "Norsk"},
    {"oc", "Occitan"},
    {"om", "(Afan) Oromo"},
    {"or", "Oriya"},
    {"pa", "Punjabi"},
    {"pl", "Polish"},
    {"ps", "Pashto, Pushto"},
    {"pt", "Portugues"},
    {"qu", "Quechua"},
    {"rm", "Rhaeto-Romance"},
    {"rn", "Kirundi"},
    {"ro", "Romanian"},
    {"ru", "Russian"},
    {"rw", "Kinyarwanda"},
    {"sa", "Sanskrit"},
    {"sd", "Sindhi"},
    {"sg", "Sangho"},
    {"sh", "Serbo-Croatian"},
    {"si", "Sinhalese"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"sm", "Samoan"},
    {"sn", "Shona"},
    {"so", "Somali"},
    {"sq", "Albanian"},
    {"sr", "Serbian"},
    {"ss", "Siswati"},
    {"st", "Sesotho"},
    {"su", "Sundanese"},
    {"sv", "Svenska"},
    {"sw", "Swahili"},
    {"ta", "Tamil"},
    {"te", "Telugu"},
    {"tg", "Tajik"},
    {"th", "Thai"},
    {"ti", "Tigrinya"},
    {"tk", "Turkmen"},
    {"tl", "Tagalog"},
    {"tn", "Setswana"},
    {"to", "Tonga"},
    {"tr", "Turkish"},
    {"ts", "Tsonga"},
    {"tt", "Tatar"},
    {"tw", "Twi"},
    {"ug", "Uighur"},
    {"uk", "Ukrainian"},
    {"ur", "Urdu"},
    {"uz", "Uzbek"},
    {"vi", "Vietnamese"},
    {"vo", "Volapuk"},
    {"wo", "Wolof"},
    {"xh", "Xhosa"},
    {"yi", "Yiddish"},
    {"yo", "Yoruba"},
    {"za", "Zhuang"},
    {"zh", "Chinese"},
    {"zu", "Zulu"},
    {{0, 0, 0}, "???"},
};

char *heap_text(const char *text)
{
    char *copy = strdup(text);
    if (!copy)
        std::abort();
    return copy;
}

unsigned bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }

// Playback time: BCD hours, minutes, seconds, then frame-rate bits 7-6 and BCD frames.
double playback_seconds(const uint8_t t[4])
{
    double rate = (t[3] >> 6) == 1 ? 25.0 : 30.0;
    return bcd(t[0]) * 3600.0 + bcd(t[1]) * 60.0 + bcd(t[2]) + bcd(t[3] & 0x3F) / rate;
}

void free_title(DvdTitle *t)
{
    std::free(t->label);
    std::free(t->cells);
    int audio = t->audio_count < 0 ? 0 : (t->audio_count > 32 ? 32 : t->audio_count);
    int subpic = t->subpic_count < 0 ? 0 : (t->subpic_count > 32 ? 32 : t->subpic_count);
    for (int i = 0; i < audio; ++i)
        std::free(t->audio_labels[i]);
    for (int i = 0; i < subpic; ++i)
        std::free(t->subpic_labels[i]);
}

bool read_whole_file(const char *path, std::vector<uint8_t> *data)
{
    // IFO files are always read as plain files, whatever the input's raw-drive setting; the flag
    // leaves that setting alone for a decoding thread that may be opening parts meanwhile.
    VobFileSet *set = vobfile_open(path, VOBFILE_PLAIN_ONLY);
    if (!set)
        return false;
    bool ok = set->size > 0 && set->size <= kMaxIfoBytes;
    if (ok) {
        data->resize(static_cast<size_t>(set->size));
        size_t done = 0;
        while (done < data->size()) {
            int64_t n = vobfile_read(set, data->data() + done, data->size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ok = done == data->size();
    }
    vobfile_close(set);
    return ok;
}

struct AudioAttr {
    int coding;
    int channels;
    uint8_t lang[2];
};

struct ChainFacts {
    uint8_t programs, cells;
    uint8_t time[4];
    uint8_t audio_control[kMaxAudio][2];
    uint8_t subpic_control[kMaxSubpictures][4];
    uint8_t palette[16][4];
    uint16_t program_map, cell_playback, cell_position;
};

bool read_cells(const ByteReader &table, size_t chain, const ChainFacts &c, DvdTitle *t)
{
    int n = c.cells;
    ByteReader playback = table.at(chain + c.cell_playback, cell_table::kPlaybackBytes * n);
    ByteReader position = table.at(chain + c.cell_position, cell_table::kPositionBytes * n);
    ByteReader map = table.at(chain + c.program_map, c.programs);
    if (playback.error() || position.error() || map.error() || c.cell_playback == 0 || c.cell_position == 0)
        return false;
    // Entry cells count from 1; 0 or one past the cells would index outside the cell list.
    if (c.programs == 0 || c.program_map == 0)
        return false;
    std::vector<int> entry(c.programs);
    for (int p = 0; p < c.programs; ++p) {
        entry[p] = map.u8();
        if (entry[p] < 1 || entry[p] > n)
            return false;
    }
    t->cells = static_cast<DvdCell *>(std::calloc(n, sizeof(DvdCell)));
    if (!t->cells)
        std::abort();
    t->cell_count = n;
    int block_start = 0, counter = 0;
    for (int i = 0; i < n; ++i) {
        DvdCell &cell = t->cells[i];
        ByteReader e = playback.at(cell_table::kPlaybackBytes * i, cell_table::kPlaybackBytes);
        uint8_t mode = e.u8() >> 6;
        e.seek(cell_table::kPlaybackTime);
        uint8_t time[4];
        e.bytes(time, 4);
        e.seek(cell_table::kFirstSector);
        uint32_t first = e.be32();
        e.seek(cell_table::kLastSector);
        uint32_t last = e.be32();
        ByteReader pos = position.at(cell_table::kPositionBytes * i, cell_table::kPositionBytes);
        uint16_t vob = pos.be16();
        pos.seek(cell_table::kCellId);
        uint8_t id = pos.u8();
        if (e.error() || pos.error() || first > last || last > 0x7FFFFFFFu)
            return false;
        cell.first_sector = static_cast<int32_t>(first);
        cell.last_sector = static_cast<int32_t>(last);
        cell.vob_id = vob;
        cell.cell_id = id;
        cell.duration = playback_seconds(time);
        switch (mode) {
        case cell_table::NOT_IN_BLOCK:
            cell.angle_flags = kSingleAngle;
            block_start = i;
            break;
        case cell_table::BLOCK_FIRST:
            cell.angle_flags = kAnglesUnknown | 1;
            block_start = i;
            counter = 1;
            break;
        case cell_table::BLOCK_INSIDE:
            ++counter;
            cell.angle_flags = static_cast<uint8_t>(kAnglesUnknown | (counter & 0x0F));
            break;
        default:  // cell_table::BLOCK_LAST: the block's cells now know how many angles it has
            ++counter;
            cell.angle_flags = static_cast<uint8_t>(kAnglesUnknown | (counter & 0x0F));
            for (int k = block_start; k <= i; ++k)
                if ((t->cells[k].angle_flags & 0xF0) == kAnglesUnknown)
                    t->cells[k].angle_flags =
                        static_cast<uint8_t>(((counter & 0x0F) << 4) | (t->cells[k].angle_flags & 0x0F));
            break;
        }
    }
    for (int p = 1; p < c.programs; ++p) {
        int end = entry[p] - 1 < n ? entry[p] - 1 : n;
        for (int k = entry[p - 1] - 1; k < end; ++k)
            t->cells[k].chapter = p - 1;
    }
    for (int k = entry[c.programs - 1] - 1; k < n; ++k)
        t->cells[k].chapter = c.programs - 1;
    return true;
}

void list_audio(const ChainFacts &c, const AudioAttr *attrs, int attr_count, DvdTitle *t)
{
    // A track is its coding and stream number together: an AC-3 and an MPEG track may both use 0.
    struct Track {
        int stream, coding, entry;
    };
    std::vector<Track> tracks;
    for (int s = 0; s < 8; ++s) {
        for (int e = 0; e < attr_count; ++e) {
            if (!(c.audio_control[e][0] & pgc::kStreamAvailable) ||
                (c.audio_control[e][0] & pgc::kAudioStreamMask) != s)
                continue;
            bool replaced = false;
            for (Track &tr : tracks)
                if (tr.stream == s && tr.coding == attrs[e].coding) {
                    tr.entry = e;  // a later entry of the same track names it
                    replaced = true;
                }
            if (!replaced)
                tracks.push_back({s, attrs[e].coding, e});
        }
    }
    t->audio_count = static_cast<int32_t>(tracks.size());
    for (size_t j = 0; j < tracks.size(); ++j) {
        const AudioAttr &a = attrs[tracks[j].entry];
        char id[16], label[96];
        std::snprintf(id, sizeof id, "0x%02X", ifo_audio_stream_id(a.coding, tracks[j].stream));
        std::snprintf(label, sizeof label, "%s %s %dch (%s)", ifo_language_name(a.lang[0], a.lang[1]),
                      ifo_coding_name(a.coding), a.channels, id);
        t->audio_labels[j] = heap_text(label);
        t->audio_codings[j] = a.coding;
        t->audio_streams[j] = tracks[j].stream;
    }
}

void list_subpictures(const ChainFacts &c, uint8_t video, const uint8_t (*langs)[2], int count, DvdTitle *t)
{
    int marks[kMaxSubpictures];
    for (int &m : marks)
        m = -1;
    for (int e = 0; e < count; ++e) {
        const uint8_t *ctl = c.subpic_control[e];
        if (!(ctl[0] & pgc::kStreamAvailable))
            continue;
        enum { FULL_FRAME, WIDE, LETTERBOX, PAN_SCAN };
        if (video & kVideoOnlyFullFrameSubpic) {
            marks[ctl[FULL_FRAME] & pgc::kSubpicStreamMask] = e;
        } else {
            marks[ctl[LETTERBOX] & pgc::kSubpicStreamMask] = e;
            marks[ctl[WIDE] & pgc::kSubpicStreamMask] = e;
            if (!(video & kVideoNoPanScanSubpic))
                marks[ctl[PAN_SCAN] & pgc::kSubpicStreamMask] = e;
        }
    }
    int j = 0;
    for (int s = 0; s < kMaxSubpictures; ++s) {
        if (marks[s] < 0)
            continue;
        const uint8_t *lang = langs[marks[s]];
        char inner[64], label[80];
        std::snprintf(inner, sizeof inner, "%s (0x%02X)", ifo_language_name(lang[0], lang[1]),
                      SUBSTREAM_SUBPIC_FIRST + s);
        std::snprintf(label, sizeof label, "[%d] %s", j, inner);
        t->subpic_labels[j] = heap_text(label);
        t->subpic_streams[j] = s;
        t->subpic_count = ++j;
        for (int k = 0; k < 16; ++k)
            for (int b = 0; b < 3; ++b)
                t->palette[k][b] = c.palette[k][b + 1];
    }
}

// The picture facts every title of the set shares, from its first video-attribute byte. The two
// aspect codes between 4:3 and 16:9 mean nothing, and neither do the TV systems past PAL.
void describe_picture(uint8_t video, DvdTitle *t)
{
    switch ((video >> 2) & 3) {
    case 0:
        t->display_aspect_x = 4;
        t->display_aspect_y = 3;
        break;
    case 3:
        t->display_aspect_x = 16;
        t->display_aspect_y = 9;
        break;
    default:
        break;
    }
    switch ((video >> 4) & 3) {
    case 0:
        t->frame_rate = 30000.0 / 1001.0;
        break;
    case 1:
        t->frame_rate = 25.0;
        break;
    default:
        break;
    }
}

// Reads and checks the whole IFO; every offset, count and size it holds is checked against the file
// before it is used. False for anything that is not a well-formed title-set IFO.
bool build_table(const uint8_t *bytes, size_t size, TitleTable *out)
{
    ByteReader file(bytes, size);
    ByteReader id = file.at(0, vtsi::kMagicBytes);
    const uint8_t *magic = id.view(vtsi::kMagicBytes);
    if (!magic || std::memcmp(magic, vtsi::kMagic, vtsi::kMagicBytes) != 0)
        return false;
    ByteReader head = file.at(vtsi::kChainTableSector, 4);
    uint64_t table_sector = head.be32();
    // The attributes are read relative to the video byte that opens them.
    constexpr size_t base = vtsi::kVideoAttributes;
    ByteReader attrs =
        file.at(base, vtsi::kSubpicAttributes + vtsi::kSubpicAttributeBytes * kMaxSubpictures - base);
    if (head.error() || attrs.error() || table_sector == 0)
        return false;
    uint8_t video = attrs.u8();
    attrs.seek(vtsi::kAudioCount - base);
    int audio_count = attrs.be16();
    if (audio_count > kMaxAudio)
        return false;
    AudioAttr audio[kMaxAudio] = {};
    for (int i = 0; i < audio_count; ++i) {
        ByteReader a = attrs.at(vtsi::kAudioAttributes - base + vtsi::kAudioAttributeBytes * i,
                                vtsi::kAudioAttributeBytes);
        audio[i].coding = a.u8() >> 5;
        audio[i].channels = (a.u8() & 7) + 1;
        a.bytes(audio[i].lang, 2);
    }
    attrs.seek(vtsi::kSubpicCount - base);
    int subpic_count = attrs.be16();
    if (subpic_count > kMaxSubpictures)
        return false;
    uint8_t subpic_langs[kMaxSubpictures][2] = {};
    for (int i = 0; i < subpic_count; ++i) {
        ByteReader s = attrs.at(vtsi::kSubpicAttributes - base + vtsi::kSubpicAttributeBytes * i,
                                vtsi::kSubpicAttributeBytes);
        s.seek(vtsi::kSubpicLanguage);
        s.bytes(subpic_langs[i], 2);
    }
    if (attrs.error())
        return false;

    uint64_t table_at = table_sector * VOB_SECTOR_SIZE;
    if (table_at > size)
        return false;
    ByteReader top = file.at(table_at, pgcit::kHeaderBytes);
    int chains = top.be16();
    top.seek(pgcit::kLastByte);
    uint64_t table_size = static_cast<uint64_t>(top.be32()) + 1;
    if (top.error() || table_size > size - table_at ||
        table_size < pgcit::kHeaderBytes + uint64_t{pgcit::kEntryBytes} * chains)
        return false;
    ByteReader table = file.at(table_at, table_size);

    out->count = chains;
    out->titles = chains ? static_cast<DvdTitle *>(std::calloc(chains, sizeof(DvdTitle))) : nullptr;
    if (chains && !out->titles)
        std::abort();
    for (int i = 0; i < chains; ++i) {
        DvdTitle *t = &out->titles[i];
        ByteReader entry = table.at(pgcit::kHeaderBytes + pgcit::kEntryBytes * i + pgcit::kChainOffset, 4);
        uint32_t chain = entry.be32();
        ByteReader r = table.at(chain, pgc::kHeaderBytes);
        if (entry.error() || r.error())
            return false;
        ChainFacts c;
        r.seek(pgc::kPrograms);
        c.programs = r.u8();
        r.seek(pgc::kCells);
        c.cells = r.u8();
        r.seek(pgc::kPlaybackTime);
        r.bytes(c.time, 4);
        r.seek(pgc::kAudioControl);
        r.bytes(c.audio_control, sizeof c.audio_control);
        r.seek(pgc::kSubpicControl);
        r.bytes(c.subpic_control, sizeof c.subpic_control);
        r.seek(pgc::kPalette);
        r.bytes(c.palette, sizeof c.palette);
        r.seek(pgc::kProgramMap);
        c.program_map = r.be16();
        r.seek(pgc::kCellPlayback);
        c.cell_playback = r.be16();
        r.seek(pgc::kCellPosition);
        c.cell_position = r.be16();
        if (r.error())
            return false;
        list_audio(c, audio, audio_count, t);
        list_subpictures(c, video, subpic_langs, subpic_count, t);
        describe_picture(video, t);
        char label[64];
        std::snprintf(label, sizeof label, "[%02u] Length:%02u:%02u:%02u", static_cast<unsigned>(i),
                      bcd(c.time[0]), bcd(c.time[1]), bcd(c.time[2]));
        t->label = heap_text(label);
        if (c.cells > 0) {
            t->is_file_list = 0;
            if (!read_cells(table, chain, c, t))
                return false;
        } else if (c.programs > 0) {
            return false;  // programs whose entry cells do not exist
        }
    }
    return true;
}

}  // namespace

TitleTable *ifo_open_titles(const char *path)
{
    title_table_reset();
    vobfilter_restart();
    if (!path || !*path)
        return &module().table;
    std::vector<uint8_t> data;
    TitleTable built{0, nullptr};
    if (!read_whole_file(path, &data) || !ifo_read_title_table(data.data(), data.size(), &built)) {
        title_table_free(&built);
        // The file on a line of its own: the user may open several title sets in one go.
        const std::string text = std::string(lang_message(15)) + "\n" + path;
        ui_show_error_once(text.c_str());
        return nullptr;
    }
    module().table = built;
    return &module().table;
}

int64_t ifo_title_vobs_sectors(const char *path)
{
    std::vector<uint8_t> data;
    if (!path || !*path || !read_whole_file(path, &data))
        return -1;
    ByteReader r(data.data(), data.size());
    if (!r.has(vtsi::kTitleVobsSector + 4) || std::memcmp(data.data(), vtsi::kMagic, vtsi::kMagicBytes) != 0)
        return -1;
    const int64_t set_last = r.at(vtsi::kSetLastSector, 4).be32();
    const int64_t ifo_last = r.at(vtsi::kIfoLastSector, 4).be32();
    const int64_t vobs_start = r.at(vtsi::kTitleVobsSector, 4).be32();
    // The backup IFO closes the set, as long as the IFO itself.
    const int64_t sectors = set_last + 1 - (ifo_last + 1) - vobs_start;
    return vobs_start > ifo_last && sectors > 0 ? sectors : -1;
}

bool ifo_read_title_table(const uint8_t *data, size_t size, TitleTable *out)
{
    if (!out)
        return false;
    if (!data || !build_table(data, size, out)) {
        title_table_free(out);
        return false;
    }
    return true;
}

TitleTable *title_table_get() { return &module().table; }

TitleTable title_table_take()
{
    TitleTable taken = module().table;
    module().table = TitleTable{0, nullptr};
    return taken;
}

void title_table_reset() { title_table_free(&module().table); }

void title_table_free(TitleTable *table)
{
    if (!table)
        return;
    if (table->titles) {
        for (int i = 0; i < table->count; ++i)
            free_title(&table->titles[i]);
        std::free(table->titles);
    }
    table->count = 0;
    table->titles = nullptr;
}

const char *ifo_language_name(uint8_t c0, uint8_t c1)
{
    for (const LanguageRow &row : dvd_language_table)
        if (static_cast<uint8_t>(row.code[0]) == c0 && static_cast<uint8_t>(row.code[1]) == c1)
            return row.name;
    return dvd_language_table[143].name;
}

const char *ifo_coding_name(int32_t coding)
{
    static const char *const names[8] = {"AC3", "???", "MPEG1", "MPEG2x", "LPCM", "???", "DTS", ""};
    return names[coding & 7];
}

int ifo_audio_stream_id(int32_t coding, int32_t stream)
{
    // Codings 1 and 7 have no stream-id range; their stream number is printed as it is. Coding 5,
    // which has no name either, prints in DTS's range.
    static const int bases[8] = {SUBSTREAM_AC3_FIRST,     0x00,
                                 MPEG_AUDIO_STREAM_FIRST, MPEG2X_AUDIO_STREAM_FIRST,
                                 SUBSTREAM_LPCM_FIRST,    SUBSTREAM_DTS_FIRST,
                                 SUBSTREAM_DTS_FIRST,     0x00};
    return bases[coding & 7] + stream;
}
