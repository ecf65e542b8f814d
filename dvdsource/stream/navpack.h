#pragma once
// The two private-stream-2 packets of a DVD navigation pack: the presentation-control part (PCI)
// and the data-search part (DSI). Payloads as read from the packet, after its length field.

#include <cstddef>
#include <cstdint>

// PCI: substream 0x00, the start time of its unit (90 kHz) at payload offset 13.
bool nav_pci_start(const uint8_t *payload, size_t size, uint32_t *start_pts);

struct NavDsi {
    bool has_vob_id = false;  // the VOB id was there to read, whatever the substream
    uint16_t vob_id = 0;
    bool complete = false;  // substream 0x01 and long enough for the cell's elapsed time
    uint8_t cell_id = 0;
    uint8_t elapsed[4] = {};
};

// DSI: the VOB id at payload offset 25, the cell id at 28, the time into the cell at 29 (BCD).
NavDsi nav_dsi_read(const uint8_t *payload, size_t size);
