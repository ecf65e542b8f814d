#pragma once
// Helpers shared by the title-table and file-layer tests: a host that records what the source shows,
// a builder of small title-set IFOs, a reader of lsdvd's Python output, and file utilities.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/host.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace ifotest {

// The shared fake host, installed for the lifetime of the object.
class RecordingHost : public FakeHost
{
public:
    RecordingHost() : scope_(*this) {}
    // ui_show_error_once stays silent while the same text repeats: start each case afresh.
    void forget()
    {
        ui_forget_error_once();
        clear();
    }

private:
    ScopedHost scope_;
};

using testfx::fixtures_dir;
using testfx::is_dir;
using testfx::is_file;
using testfx::read_file;
using testfx::TempDir;
using testfx::write_file;

inline std::string run(const std::string &cmd) { return testfx::run_command(cmd).out; }

// ---- A reader of the Python literals lsdvd -Oy prints ----
struct PyValue {
    enum Kind { None, Number, String, List, Dict } kind = None;
    double number = 0;
    std::string text;
    std::vector<PyValue> items;
    std::vector<std::string> keys;  // a dictionary's keys, beside their values in `items`

    const PyValue &operator[](const std::string &key) const
    {
        static const PyValue none;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return items[i];
        return none;
    }
};

class PyParser
{
public:
    explicit PyParser(const std::string &s) : s_(s) {}
    PyValue parse()
    {
        skip_ws();
        return value();
    }

private:
    void skip_ws()
    {
        while (i_ < s_.size() && (std::isspace(static_cast<unsigned char>(s_[i_])) || s_[i_] == ','))
            ++i_;
    }
    PyValue value()
    {
        skip_ws();
        PyValue v;
        if (i_ >= s_.size())
            return v;
        char c = s_[i_];
        if (c == '{') {
            v.kind = PyValue::Dict;
            ++i_;
            for (skip_ws(); i_ < s_.size() && s_[i_] != '}'; skip_ws()) {
                PyValue key = value();
                skip_ws();
                if (i_ < s_.size() && s_[i_] == ':')
                    ++i_;
                v.keys.push_back(key.text);
                v.items.push_back(value());
            }
            ++i_;
        } else if (c == '[') {
            v.kind = PyValue::List;
            ++i_;
            for (skip_ws(); i_ < s_.size() && s_[i_] != ']'; skip_ws())
                v.items.push_back(value());
            ++i_;
        } else if (c == '\'' || c == '"') {
            v.kind = PyValue::String;
            ++i_;
            while (i_ < s_.size() && s_[i_] != c) {
                if (s_[i_] == '\\' && i_ + 1 < s_.size())
                    ++i_;
                v.text += s_[i_++];
            }
            ++i_;
        } else {
            size_t start = i_;
            while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != ',' &&
                   s_[i_] != '}' && s_[i_] != ']')
                ++i_;
            v.text = s_.substr(start, i_ - start);
            v.kind = PyValue::Number;
            v.number = std::strtod(v.text.c_str(), nullptr);
        }
        return v;
    }
    const std::string &s_;
    size_t i_ = 0;
};

// lsdvd's dictionary for a disc folder or image (the text after "lsdvd = ").
inline PyValue lsdvd(const std::string &disc)
{
    std::string out = run("lsdvd -x -Oy '" + disc + "' 2>/dev/null");
    size_t eq = out.find("lsdvd = ");
    if (eq == std::string::npos)
        return {};
    std::string body = out.substr(eq + 8);
    return PyParser(body).parse();
}

// ---- Builder of small title-set IFOs ----
struct CellFixture {
    uint8_t block_mode = 0;  // 0 none, 1 first, 2 inside, 3 last
    std::array<uint8_t, 4> time{0, 0, 1, 0xC0};
    uint32_t first = 0, last = 0;
    uint16_t vob = 1;
    uint8_t cell = 1;
};

struct ChainFixture {
    std::array<uint8_t, 4> time{0, 0, 1, 0xC0};
    std::vector<uint8_t> entry_cells{1};
    std::vector<CellFixture> cells{CellFixture{}};
    std::array<std::array<uint8_t, 2>, 8> audio_control{};
    std::array<std::array<uint8_t, 4>, 32> subpic_control{};
    std::array<uint32_t, 16> palette{};
};

struct AudioFixture {
    uint8_t coding = 0;
    uint8_t channels = 2;
    char lang[2] = {'e', 'n'};
};

struct IfoFixture {
    uint8_t video = 0;
    std::vector<AudioFixture> audio;
    std::vector<std::array<char, 2>> subpic_langs;
    std::vector<ChainFixture> chains{ChainFixture{}};
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// Lays out the header sector, then the program-chain table from sector 1: its 8-byte head and entries,
// then each chain's 0xEC-byte head, program map, cell playback and cell position tables.
inline std::vector<uint8_t> build_ifo(const IfoFixture &ifo)
{
    std::vector<uint8_t> b(2048, 0);
    std::memcpy(b.data(), "DVDVIDEO-VTS", 12);
    put32(b, 0xCC, 1);
    b[0x200] = ifo.video;
    put16(b, 0x202, static_cast<uint32_t>(ifo.audio.size()));
    for (size_t i = 0; i < ifo.audio.size() && i < 8; ++i) {
        b[0x204 + 8 * i] = static_cast<uint8_t>(ifo.audio[i].coding << 5);
        b[0x205 + 8 * i] = static_cast<uint8_t>((ifo.audio[i].channels - 1) & 7);
        b[0x206 + 8 * i] = static_cast<uint8_t>(ifo.audio[i].lang[0]);
        b[0x207 + 8 * i] = static_cast<uint8_t>(ifo.audio[i].lang[1]);
    }
    put16(b, 0x254, static_cast<uint32_t>(ifo.subpic_langs.size()));
    for (size_t i = 0; i < ifo.subpic_langs.size() && i < 32; ++i) {
        b[0x258 + 6 * i] = static_cast<uint8_t>(ifo.subpic_langs[i][0]);
        b[0x259 + 6 * i] = static_cast<uint8_t>(ifo.subpic_langs[i][1]);
    }
    std::vector<uint8_t> t(8 + 8 * ifo.chains.size(), 0);
    put16(t, 0, static_cast<uint32_t>(ifo.chains.size()));
    for (size_t i = 0; i < ifo.chains.size(); ++i) {
        const ChainFixture &c = ifo.chains[i];
        size_t at = t.size();
        put32(t, 8 + 8 * i + 4, static_cast<uint32_t>(at));
        std::vector<uint8_t> p(0xEC, 0);
        p[2] = static_cast<uint8_t>(c.entry_cells.size());
        p[3] = static_cast<uint8_t>(c.cells.size());
        std::memcpy(&p[4], c.time.data(), 4);
        for (int k = 0; k < 8; ++k)
            std::memcpy(&p[0x0C + 2 * k], c.audio_control[k].data(), 2);
        for (int k = 0; k < 32; ++k)
            std::memcpy(&p[0x1C + 4 * k], c.subpic_control[k].data(), 4);
        for (int k = 0; k < 16; ++k)
            put32(p, 0xA4 + 4 * k, c.palette[k]);
        size_t map = p.size();
        p.insert(p.end(), c.entry_cells.begin(), c.entry_cells.end());
        if (p.size() & 1)
            p.push_back(0);
        size_t playback = p.size();
        for (const CellFixture &cell : c.cells) {
            std::vector<uint8_t> e(24, 0);
            e[0] = static_cast<uint8_t>(cell.block_mode << 6);
            std::memcpy(&e[4], cell.time.data(), 4);
            put32(e, 8, cell.first);
            put32(e, 20, cell.last);
            p.insert(p.end(), e.begin(), e.end());
        }
        size_t position = p.size();
        for (const CellFixture &cell : c.cells) {
            std::vector<uint8_t> e(4, 0);
            put16(e, 0, cell.vob);
            e[3] = cell.cell;
            p.insert(p.end(), e.begin(), e.end());
        }
        put16(p, 0xE6, c.entry_cells.empty() ? 0 : static_cast<uint32_t>(map));
        put16(p, 0xE8, c.cells.empty() ? 0 : static_cast<uint32_t>(playback));
        put16(p, 0xEA, c.cells.empty() ? 0 : static_cast<uint32_t>(position));
        t.insert(t.end(), p.begin(), p.end());
    }
    put32(t, 4, static_cast<uint32_t>(t.size() - 1));
    b.insert(b.end(), t.begin(), t.end());
    b.resize((b.size() + 2047) / 2048 * 2048, 0);
    return b;
}

}  // namespace ifotest
