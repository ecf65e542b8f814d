#pragma once
// Helpers for the raw-disc tests: images in memory standing in for drives, a drive provider that
// pretends a folder is a mounted disc, and readers for what isoinfo and udfinfo printed.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dvdsource/disc/rawdisc.h"
#include "platform/drives.h"
#include "platform/scsi.h"
#include "tests/support/fixtures.h"

namespace rawtest {

inline std::string fixtures() { return testfx::fixtures_dir(); }
using testfx::read_file;
using testfx::read_text;

// An image in memory; the test keeps the bytes and may change them between lookups.
using Image = std::shared_ptr<std::vector<uint8_t>>;

inline std::unique_ptr<ScsiImageTransport> memory_transport(const Image &image)
{
    auto blocks = static_cast<uint32_t>(image->size() / 2048);
    return std::make_unique<ScsiImageTransport>(blocks, [image](uint32_t lba, uint8_t *dst) {
        if ((static_cast<size_t>(lba) + 1) * 2048 > image->size())
            return false;
        std::copy(image->begin() + static_cast<long>(lba) * 2048,
                  image->begin() + static_cast<long>(lba + 1) * 2048, dst);
        return true;
    });
}

// Loads the raw-disc layer and puts the image in a drive; the address of that drive.
inline ScsiAddress attach(const Image &image, ScsiImageTransport **transport = nullptr)
{
    aspi_load();
    auto t = memory_transport(image);
    if (transport)
        *transport = t.get();
    ScsiAddress a = 0;
    scsi_attach_transport("memory", std::move(t), &a);
    return a;
}

// A compact image (tests/fixtures/gen/udf.sh): the last block address (u32 LE), then records of
// block address (u32 LE), byte count n (u16 LE, at most 2048) and n bytes. Blocks not given read as
// zeros; damaged input is read as far as it goes.
inline std::unique_ptr<ScsiImageTransport> compact_transport(const uint8_t *data, size_t size)
{
    if (size < 4)
        return nullptr;
    auto u32 = [data](size_t at) {
        return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
               static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    };
    uint32_t last = u32(0);
    if (last == UINT32_MAX)
        --last;
    auto blocks = std::make_shared<std::map<uint32_t, std::vector<uint8_t>>>();
    size_t at = 4;
    while (size - at >= 6) {
        uint32_t lba = u32(at);
        size_t n = static_cast<size_t>(data[at + 4] | data[at + 5] << 8);
        at += 6;
        n = std::min<size_t>({n, 2048, size - at});
        std::vector<uint8_t> &b = (*blocks)[lba];
        b.assign(2048, 0);
        std::memcpy(b.data(), data + at, n);
        at += n;
    }
    return std::make_unique<ScsiImageTransport>(last + 1, [blocks](uint32_t lba, uint8_t *dst) {
        auto it = blocks->find(lba);
        if (it == blocks->end())
            std::memset(dst, 0, 2048);
        else
            std::memcpy(dst, it->second.data(), 2048);
        return true;
    });
}

class FakeDrives final : public DriveProvider
{
public:
    std::vector<OpticalMount> mounts;
    std::vector<OpticalMount> optical_mounts() override { return mounts; }
};

// One file of an `isoinfo -l` listing.
struct IsoFile {
    std::string dir;   // "/VIDEO_TS/"
    std::string name;  // without ";1"
    uint32_t sector = 0;
    uint64_t size = 0;
    bool directory = false;
};

inline std::vector<IsoFile> parse_isoinfo(const std::string &text)
{
    std::vector<IsoFile> files;
    std::istringstream in(text);
    std::string line, dir;
    std::regex dir_re(R"(^Directory listing of (.*)$)");
    std::regex file_re(
        R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s+(\S+)\s*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, dir_re)) {
            dir = m[1];
        } else if (std::regex_match(line, m, file_re)) {
            IsoFile f;
            f.dir = dir;
            f.directory = m[1] == "d";
            f.size = std::stoull(m[2]);
            f.sector = static_cast<uint32_t>(std::stoul(m[3]));
            f.name = m[4];
            if (f.name == "." || f.name == "..")
                continue;
            if (auto semi = f.name.find(';'); semi != std::string::npos)
                f.name.resize(semi);
            files.push_back(f);
        }
    }
    return files;
}

// `udfinfo` area lines: "start=256, blocks=1, type=ANCHOR".
struct UdfArea {
    uint32_t start = 0, blocks = 0;
    std::string type;
};

inline std::vector<UdfArea> parse_udfinfo(const std::string &text)
{
    std::vector<UdfArea> areas;
    std::istringstream in(text);
    std::string line;
    std::regex re(R"(^start=(\d+), blocks=(\d+), type=(\w+)\s*$)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, re))
            areas.push_back(UdfArea{static_cast<uint32_t>(std::stoul(m[1])),
                                    static_cast<uint32_t>(std::stoul(m[2])), m[3]});
    return areas;
}

inline uint16_t le16(const std::vector<uint8_t> &d, size_t at)
{
    return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}
inline uint32_t le32(const std::vector<uint8_t> &d, size_t at)
{
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
inline void put16(std::vector<uint8_t> &d, size_t at, uint16_t v)
{
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace rawtest
