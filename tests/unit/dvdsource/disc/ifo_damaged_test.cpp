// Damaged IFOs: every one ends in message 15 and an empty table, never in a crash or a read past the
// file (the sanitizer build runs these too).

#include <gtest/gtest.h>

#include <functional>

#include "common/lang.h"
#include "dvdsource/disc/ifo.h"
#include "test_support.h"

using namespace ifotest;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a title-set IFO with two audio streams tagged en and de, one subpicture language tagged
// fr and two chains, each of four cells numbered 1 to 4 over sectors i*100 to i*100+99 with entry
// cells 1 and 3; having two chains and two programs lets the damages tell the first chain from the
// last and the first program from a later one.
IfoFixture healthy_spec()
{
    IfoFixture ifo;
    ifo.audio = {{0, 2, {'e', 'n'}}, {2, 2, {'d', 'e'}}};
    ifo.subpic_langs = {{'f', 'r'}};
    ifo.chains.resize(2);
    for (ChainFixture &c : ifo.chains) {
        c.audio_control[0] = {0x80, 0};
        c.audio_control[1] = {0x81, 0};
        c.subpic_control[0] = {0x80, 0, 0, 0};
        c.cells.clear();
        for (uint8_t i = 0; i < 4; ++i) {
            CellFixture cell;
            cell.first = i * 100u;
            cell.last = i * 100u + 99;
            cell.cell = i + 1;
            c.cells.push_back(cell);
        }
        c.entry_cells = {1, 3};
    }
    return ifo;
}

// Reads big-endian with no bounds check, so each damage must call it while the buffer is still
// whole, which is why every resize computes its length before cutting.
uint32_t get32(const Bytes &b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
uint16_t get16(const Bytes &b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// Offsets of the program-chain table and of chain i inside the file.
size_t table_at(const Bytes &b) { return static_cast<size_t>(get32(b, 0xCC)) * 2048; }
// The table sector times 2048 gives its byte offset; chain entries are 8 bytes each from 8 bytes
// into the table, and the second word of each is the chain's offset from the table start, so chain
// 1's offset is read at table+20.
size_t chain_at(const Bytes &b, int i) { return table_at(b) + get32(b, table_at(b) + 8 + 8 * i + 4); }
// The table's first 16-bit word is the chain count, so with two chains this gives index 1.
int last_chain(const Bytes &b) { return get16(b, table_at(b)) - 1; }
size_t last_at(const Bytes &b) { return chain_at(b, last_chain(b)); }
// The 16-bit word at 0xE6 is the program map's offset from the chain's own start, not from the
// file.
size_t program_map(const Bytes &b, size_t chain) { return chain + get16(b, chain + 0xE6); }
// Byte 2 of the chain is the program count and the map holds one byte per program; with entry
// cells {1, 3} the count is 2 and the last entry sits at map+1.
size_t last_entry(const Bytes &b, size_t chain) { return program_map(b, chain) + b[chain + 2] - 1; }
// The word at 0xE8 of chain 0 locates its cell playback table, whose sector fields the last two
// damages rewrite.
size_t first_cell(const Bytes &b) { return chain_at(b, 0) + get16(b, chain_at(b, 0) + 0xE8); }

// The name is printed with every failed expectation; apply changes the bytes in place.
struct Damage {
    const char *name;
    std::function<void(Bytes &)> apply;
};

// Offsets are worked out from each buffer when a damage is applied, so one list fits the fixture
// built here and every disc fixture, whatever their layouts.
const std::vector<Damage> &damages()
{
    static const std::vector<Damage> list = {
        {"empty file", [](Bytes &b) { b.clear(); }},
        {"cut inside identifier", [](Bytes &b) { b.resize(11); }},
        {"cut before table sector", [](Bytes &b) { b.resize(0xCE); }},
        {"cut inside audio attributes", [](Bytes &b) { b.resize(0x208); }},
        {"cut inside subpicture attributes", [](Bytes &b) { b.resize(0x257); }},
        {"cut before chain table", [](Bytes &b) { b.resize(table_at(b)); }},
        {"cut inside chain table head", [](Bytes &b) { b.resize(table_at(b) + 6); }},
        {"cut inside first chain", [](Bytes &b) { b.resize(chain_at(b, 0) + 0x40); }},
        {"cut inside cell tables", [](Bytes &b) { b.resize(last_at(b) + 0xEC); }},
        {"cut one byte short of the table end",
         [](Bytes &b) { b.resize(table_at(b) + get32(b, table_at(b) + 4)); }},
        {"wrong identifier", [](Bytes &b) { b[11] = 'M'; }},
        {"chain table sector zero", [](Bytes &b) { put32(b, 0xCC, 0); }},
        {"chain table sector past the end", [](Bytes &b) { put32(b, 0xCC, 0x7FFFFFFF); }},
        {"chain table sector that wraps", [](Bytes &b) { put32(b, 0xCC, 0xFFFFFFFF); }},
        {"table size past the end", [](Bytes &b) { put32(b, table_at(b) + 4, 0xFFFFFFFF); }},
        {"table size below its entries", [](Bytes &b) { put32(b, table_at(b) + 4, 8); }},
        {"chain count past the table", [](Bytes &b) { put16(b, table_at(b), 0xFFFF); }},
        {"chain offset past the table", [](Bytes &b) { put32(b, table_at(b) + 8 + 4, 0x00FFFFFF); }},
        {"chain offset near the table end",
         [](Bytes &b) { put32(b, table_at(b) + 8 + 4, get32(b, table_at(b) + 4) - 4); }},
        {"audio count above 8", [](Bytes &b) { put16(b, 0x202, 9); }},
        {"audio count huge", [](Bytes &b) { put16(b, 0x202, 0xFFFF); }},
        {"subpicture count above 32", [](Bytes &b) { put16(b, 0x254, 33); }},
        {"cell count past the cell tables", [](Bytes &b) { b[last_at(b) + 3] = 0xFF; }},
        {"program count past the table", [](Bytes &b) { b[last_at(b) + 2] = 0xFF; }},
        {"program map offset past the table", [](Bytes &b) { put16(b, last_at(b) + 0xE6, 0xFFFF); }},
        {"cell playback offset past the table", [](Bytes &b) { put16(b, last_at(b) + 0xE8, 0xFFF0); }},
        {"cell position offset past the table", [](Bytes &b) { put16(b, last_at(b) + 0xEA, 0xFFF0); }},
        {"zero program map offset", [](Bytes &b) { put16(b, chain_at(b, 0) + 0xE6, 0); }},
        {"zero cell playback offset", [](Bytes &b) { put16(b, chain_at(b, 0) + 0xE8, 0); }},
        {"zero cell position offset", [](Bytes &b) { put16(b, chain_at(b, 0) + 0xEA, 0); }},
        {"zero programs with cells", [](Bytes &b) { b[chain_at(b, 0) + 2] = 0; }},
        {"entry cell zero", [](Bytes &b) { b[program_map(b, chain_at(b, 0))] = 0; }},
        {"entry cell zero in a later program", [](Bytes &b) { b[last_entry(b, last_at(b))] = 0; }},
        {"entry cell past the cells", [](Bytes &b) { b[last_entry(b, chain_at(b, 0))] = 0xEE; }},
        {"programs without cells", [](Bytes &b) { b[chain_at(b, 0) + 3] = 0; }},
        {"last sector before first sector",
         [](Bytes &b) {
             // Writes 5 and 0 into the first cell's two sector fields so that its end lies before
             // its start.
             put32(b, first_cell(b) + 8, 5);
             put32(b, first_cell(b) + 20, 0);
         }},
        {"sector past 2^31", [](Bytes &b) { put32(b, first_cell(b) + 20, 0x80000000u); }},
    };
    return list;
}

// Holds a temporary folder for the files and a host that records every message box the reader
// shows.
class DamagedIfo : public ::testing::Test
{
protected:
    // Opening the healthy bytes first ensures that each later refusal comes from the damage, not
    // from the fixture itself.
    void expect_rejected(const Bytes &healthy, const std::string &origin)
    {
        write_file(dir_ / "good.ifo", healthy);
        ASSERT_NE(ifo_open_titles((dir_ / "good.ifo").c_str()), nullptr) << origin;
        for (const Damage &d : damages()) {
            // Each damage works on a fresh copy, so no two damages combine.
            Bytes b = healthy;
            d.apply(b);
            std::string path = dir_ / "VTS_09_0.IFO";
            write_file(path, b);
            // Clearing the recorded boxes lets the check below demand exactly one box for this
            // damage alone.
            host_.forget();
            TitleTable *t = ifo_open_titles(path.c_str());
            EXPECT_EQ(t, nullptr) << origin << ": " << d.name;
            // A failed open must leave the shared title table empty, not half filled.
            EXPECT_EQ(title_table_get()->count, 0) << origin << ": " << d.name;
            EXPECT_EQ(title_table_get()->titles, nullptr) << origin << ": " << d.name;
            ASSERT_EQ(host_.boxes().size(), 1u) << origin << ": " << d.name;
            EXPECT_EQ(host_.boxes()[0].text, "Failed to open IFO\n" + path) << d.name;
            // Ties the literal text above to message 15 of the language table.
            EXPECT_EQ(host_.boxes()[0].text, std::string(lang_message(15)) + "\n" + path);
            // The same bytes through the message-free entry.
            TitleTable quiet{0, nullptr};
            // The in-memory reader shows no box, so only its return value and the untouched table
            // can be checked.
            EXPECT_FALSE(ifo_read_title_table(b.data(), b.size(), &quiet)) << d.name;
            EXPECT_EQ(quiet.titles, nullptr);
        }
        // Empties the shared table so that later tests start from nothing.
        title_table_reset();
    }

    TempDir dir_;
    RecordingHost host_;
};

TEST_F(DamagedIfo, MadeHereAllEndInMessage15) { expect_rejected(build_ifo(healthy_spec()), "made here"); }

TEST_F(DamagedIfo, GeneratedDiscsAllEndInMessage15)
{
    // The disc fixtures give further IFO layouts to damage in the same ways.
    for (const char *disc : {"ntsc", "pal", "lpcm", "lpcm96"}) {
        const std::string path = testfx::fixture_path(std::string(disc) + "/VIDEO_TS/VTS_01_0.IFO");
        REQUIRE_FIXTURE(path);
        expect_rejected(read_file(path), disc);
    }
}

TEST_F(DamagedIfo, MissingFileAndFolderEndInMessage15)
{
    // A path that does not exist and a folder both take the same failing route and show the same
    // message.
    for (std::string path : {dir_ / "nothing.ifo", dir_.path()}) {
        host_.forget();
        EXPECT_EQ(ifo_open_titles(path.c_str()), nullptr) << path;
        ASSERT_EQ(host_.boxes().size(), 1u);
        EXPECT_EQ(host_.boxes()[0].text, "Failed to open IFO\n" + path);
    }
}

// Zero chains passes every check and opens as a table of zero titles with no message box.
TEST_F(DamagedIfo, ZeroChainsIsAnEmptyTable)
{
    // A title set without titles is read as empty, not refused: there is simply nothing to list.
    IfoFixture ifo;
    ifo.chains.clear();
    write_file(dir_ / "VTS_01_0.IFO", build_ifo(ifo));
    TitleTable *t = ifo_open_titles((dir_ / "VTS_01_0.IFO").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 0);
    EXPECT_TRUE(host_.boxes().empty());
}

}  // namespace
