#pragma once
// One cell of a title: a run of sectors of the title set's VOB files with the ids its navigation
// packs carry. The title table holds them and the pack filter checks the packs against them; the
// record lives here so that the filter needs nothing else of the table.

#include <cstdint>

struct DvdCell {
    int32_t first_sector;  // from the start of the title set's first VOB part
    int32_t last_sector;   // inclusive
    uint16_t vob_id;       // 0: disabled by the angle choice
    uint8_t cell_id;       // 0: disabled
    uint8_t angle_flags;   // high nibble: angles of the block (1 outside), low nibble: this cell's angle
    int32_t chapter;       // program index, from 0
    double duration;       // seconds
};
