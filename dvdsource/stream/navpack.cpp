/*
 * Pulls fields out of navigation-pack payloads by fixed offset: the PCI start time as a big-endian
 * 32-bit value, and the DSI's VOB and cell ids before its elapsed time, so a DSI too short or of
 * another substream still gives its ids.
 */
#include "dvdsource/stream/navpack.h"

#include <cstring>

namespace {
constexpr uint8_t kPciSubstream = 0x00;
constexpr uint8_t kDsiSubstream = 0x01;
}  // namespace

bool nav_pci_start(const uint8_t *payload, size_t size, uint32_t *start_pts)
{
    // Offset 13 plus the four stamp bytes needs at least 17.
    if (size < 17 || payload[0] != kPciSubstream)
        return false;
    const uint8_t *p = payload + 13;
    *start_pts = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                 (static_cast<uint32_t>(p[2]) << 8) | p[3];
    return true;
}

NavDsi nav_dsi_read(const uint8_t *payload, size_t size)
{
    NavDsi d;
    if (size < 29)
        return d;
    d.has_vob_id = true;
    d.vob_id = static_cast<uint16_t>((payload[25] << 8) | payload[26]);
    d.cell_id = payload[28];
    if (payload[0] != kDsiSubstream || size < 33)
        return d;
    std::memcpy(d.elapsed, payload + 29, sizeof d.elapsed);
    d.complete = true;
    return d;
}
