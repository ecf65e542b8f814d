#include "dvdsource/disc/ifo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytereader.h"
#include "common/lang.h"
#include "dvdsource/host.h"
#include "dvdsource/disc/vobfile.h"
#include "dvdsource/disc/vobfilter.h"

namespace {

// Title-set IFOs hold a few hundred KiB at most; anything far larger is not one.
constexpr int64_t kMaxIfoBytes = 64 << 20;
constexpr size_t kChainHeaderBytes = 0xEC;
constexpr int kMaxAudio = 8;
constexpr int kMaxSubpictures = 32;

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
    ByteReader playback = table.at(chain + c.cell_playback, 24u * n);
    ByteReader position = table.at(chain + c.cell_position, 4u * n);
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
        ByteReader e = playback.at(24u * i, 24);
        uint8_t mode = e.u8() >> 6;
        e.seek(4);
        uint8_t time[4];
        e.bytes(time, 4);
        uint32_t first = e.be32();
        e.seek(20);
        uint32_t last = e.be32();
        ByteReader pos = position.at(4u * i, 4);
        uint16_t vob = pos.be16();
        pos.skip(1);
        uint8_t id = pos.u8();
        if (e.error() || pos.error() || first > last || last > 0x7FFFFFFFu)
            return false;
        cell.first_sector = static_cast<int32_t>(first);
        cell.last_sector = static_cast<int32_t>(last);
        cell.vob_id = vob;
        cell.cell_id = id;
        cell.duration = playback_seconds(time);
        switch (mode) {
        case 0:
            cell.angle_flags = 0x11;
            block_start = i;
            break;
        case 1:
            cell.angle_flags = 0xF1;
            block_start = i;
            counter = 1;
            break;
        case 2:
            ++counter;
            cell.angle_flags = static_cast<uint8_t>(0xF0 | (counter & 0x0F));
            break;
        default:
            ++counter;
            cell.angle_flags = static_cast<uint8_t>(0xF0 | (counter & 0x0F));
            for (int k = block_start; k <= i; ++k)
                if ((t->cells[k].angle_flags & 0xF0) == 0xF0)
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
            if (!(c.audio_control[e][0] & 0x80) || (c.audio_control[e][0] & 7) != s)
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
        if (!(ctl[0] & 0x80))
            continue;
        if (video & 1) {
            marks[ctl[0] & 0x1F] = e;
        } else {
            marks[ctl[2] & 0x1F] = e;
            marks[ctl[1] & 0x1F] = e;
            if (!(video & 2))
                marks[ctl[3] & 0x1F] = e;
        }
    }
    int j = 0;
    for (int s = 0; s < kMaxSubpictures; ++s) {
        if (marks[s] < 0)
            continue;
        const uint8_t *lang = langs[marks[s]];
        char inner[64], label[80];
        std::snprintf(inner, sizeof inner, "%s (0x%02X)", ifo_language_name(lang[0], lang[1]), 0x20 + s);
        std::snprintf(label, sizeof label, "[%d] %s", j, inner);
        t->subpic_labels[j] = heap_text(label);
        t->subpic_streams[j] = s;
        t->subpic_count = ++j;
        for (int k = 0; k < 16; ++k)
            for (int b = 0; b < 3; ++b)
                t->palette[k][b] = c.palette[k][b + 1];
    }
}

// Reads and checks the whole IFO; every offset, count and size it holds is checked against the file
// before it is used. False for anything that is not a well-formed title-set IFO.
bool build_table(const uint8_t *bytes, size_t size, TitleTable *out)
{
    ByteReader file(bytes, size);
    ByteReader id = file.at(0, 12);
    const uint8_t *magic = id.view(12);
    if (!magic || std::memcmp(magic, "DVDVIDEO-VTS", 12) != 0)
        return false;
    ByteReader head = file.at(0xCC, 4);
    uint64_t table_sector = head.be32();
    ByteReader attrs = file.at(0x200, 0x256 + 6 * kMaxSubpictures - 0x200);
    if (head.error() || attrs.error() || table_sector == 0)
        return false;
    uint8_t video = attrs.u8();
    attrs.seek(2);
    int audio_count = attrs.be16();
    if (audio_count > kMaxAudio)
        return false;
    AudioAttr audio[kMaxAudio] = {};
    for (int i = 0; i < audio_count; ++i) {
        ByteReader a = attrs.at(4 + 8 * i, 8);
        audio[i].coding = a.u8() >> 5;
        audio[i].channels = (a.u8() & 7) + 1;
        a.bytes(audio[i].lang, 2);
    }
    attrs.seek(0x54);
    int subpic_count = attrs.be16();
    if (subpic_count > kMaxSubpictures)
        return false;
    uint8_t subpic_langs[kMaxSubpictures][2] = {};
    for (int i = 0; i < subpic_count; ++i) {
        ByteReader s = attrs.at(0x56 + 6 * i, 6);
        s.skip(2);
        s.bytes(subpic_langs[i], 2);
    }
    if (attrs.error())
        return false;

    uint64_t table_at = table_sector * VOB_SECTOR_SIZE;
    if (table_at > size)
        return false;
    ByteReader top = file.at(table_at, 8);
    int chains = top.be16();
    top.skip(2);
    uint64_t table_size = static_cast<uint64_t>(top.be32()) + 1;
    if (top.error() || table_size > size - table_at || table_size < 8 + 8ull * chains)
        return false;
    ByteReader table = file.at(table_at, table_size);

    out->count = chains;
    out->titles = chains ? static_cast<DvdTitle *>(std::calloc(chains, sizeof(DvdTitle))) : nullptr;
    if (chains && !out->titles)
        std::abort();
    for (int i = 0; i < chains; ++i) {
        DvdTitle *t = &out->titles[i];
        ByteReader entry = table.at(8 + 8u * i + 4, 4);
        uint32_t chain = entry.be32();
        ByteReader r = table.at(chain, kChainHeaderBytes);
        if (entry.error() || r.error())
            return false;
        ChainFacts c;
        r.seek(2);
        c.programs = r.u8();
        c.cells = r.u8();
        r.bytes(c.time, 4);
        r.seek(0x0C);
        r.bytes(c.audio_control, sizeof c.audio_control);
        r.seek(0x1C);
        r.bytes(c.subpic_control, sizeof c.subpic_control);
        r.seek(0xA4);
        r.bytes(c.palette, sizeof c.palette);
        r.seek(0xE6);
        c.program_map = r.be16();
        c.cell_playback = r.be16();
        c.cell_position = r.be16();
        if (r.error())
            return false;
        list_audio(c, audio, audio_count, t);
        list_subpictures(c, video, subpic_langs, subpic_count, t);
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
        ui_show_error_once(lang_message(15));
        return nullptr;
    }
    module().table = built;
    return &module().table;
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
    // Coding 7 has no stream-id range of its own; its stream number is printed as it is.
    static const int bases[8] = {0x80, 0x00, 0xC0, 0xC8, 0xA0, 0x88, 0x88, 0x00};
    return bases[coding & 7] + stream;
}
