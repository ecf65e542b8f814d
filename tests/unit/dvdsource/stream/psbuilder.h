#pragma once
// Builds small MPEG-2 program streams by hand, pack by pack, for the cases the generated discs
// cannot show (time stamps at chosen values, damaged lengths).

#include <cstdint>
#include <vector>

class PsBuilder
{
public:
    std::vector<uint8_t> bytes;

    // Starts a 2048-byte pack: MPEG-2 pack header without stuffing.
    void pack()
    {
        pad_sector();
        start_ = bytes.size();
        put32(0x000001BA);
        const uint8_t header[10] = {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
        bytes.insert(bytes.end(), header, header + 10);
    }
    // A PES packet with an MPEG-2 header; pts < 0 leaves the time stamp out. For private stream 1
    // the sub-stream id and the sub-stream header go first in the payload.
    void pes(uint8_t stream_id, int64_t pts, const std::vector<uint8_t> &payload)
    {
        put32(0x00000100u | stream_id);
        const int header = pts >= 0 ? 5 : 0;
        put16(static_cast<uint16_t>(3 + header + payload.size()));
        bytes.push_back(0x81);
        bytes.push_back(pts >= 0 ? 0x80 : 0x00);
        bytes.push_back(static_cast<uint8_t>(header));
        if (pts >= 0) {
            bytes.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
            put16(static_cast<uint16_t>(((pts >> 14) & 0xFFFE) | 1));
            put16(static_cast<uint16_t>(((pts << 1) & 0xFFFE) | 1));
        }
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    // A navigation pack's two private stream 2 packets naming a VOB id and a cell id.
    void nav(uint16_t vob_id, uint8_t cell_id)
    {
        put32(0x000001BB);  // system header: rate bound etc. (no stream entries)
        put16(6);
        const uint8_t sys[6] = {0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF};
        bytes.insert(bytes.end(), sys, sys + 6);
        put32(0x000001BF);
        put16(980);
        std::vector<uint8_t> pci(980, 0);
        bytes.insert(bytes.end(), pci.begin(), pci.end());
        put32(0x000001BF);
        put16(1018);
        std::vector<uint8_t> dsi(1018, 0);
        dsi[0] = 1;
        dsi[25] = static_cast<uint8_t>(vob_id >> 8);
        dsi[26] = static_cast<uint8_t>(vob_id);
        dsi[28] = cell_id;
        bytes.insert(bytes.end(), dsi.begin(), dsi.end());
    }
    // Fills the rest of the pack with a padding packet (or zeros when too little room is left).
    void pad_sector()
    {
        if (bytes.size() == start_ && bytes.empty())
            return;
        const size_t used = bytes.size() - start_;
        if (used % 2048 == 0)
            return;
        const size_t left = 2048 - used % 2048;
        if (left >= 6) {
            put32(0x000001BE);
            put16(static_cast<uint16_t>(left - 6));
            bytes.insert(bytes.end(), left - 6, 0xFF);
        } else {
            bytes.insert(bytes.end(), left, 0);
        }
    }
    std::vector<uint8_t> finish()
    {
        pad_sector();
        return bytes;
    }
    void put16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    void put32(uint32_t v)
    {
        put16(static_cast<uint16_t>(v >> 16));
        put16(static_cast<uint16_t>(v));
    }

private:
    size_t start_ = 0;
};
