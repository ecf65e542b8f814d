#pragma once
// Keeps a title's own sectors and drops the rest. The VOB files of a title set interleave the
// titles and angles stored in them, and only the navigation packs say which cell the sectors after
// them belong to; so each navigation pack is checked against the title's cells and decides for
// the sectors up to the next one.
//
// Every pack, header and packet must lie inside its 2048-byte sector: a length that runs past the
// sector, or is shorter than the header it must hold, is lost sync.

#include <cstdint>
#include <string>

#include "dvdsource/disc/cell.h"
#include "dvdsource/disc/vobfile.h"

// Results of vobfilter_process.
enum : int {
    VOBFILTER_OK = 0,
    VOBFILTER_END = 1,        // the stream reached the end of the data
    VOBFILTER_CLOSED = 3,     // the filter is not open
    VOBFILTER_REFUSED = 6,    // the read buffer refused a sector; the filter closes
    VOBFILTER_LOST_SYNC = 8,  // no start code where one must be, a bad length, or a read error; closes
    VOBFILTER_OPEN_FAILED = 4,
    VOBFILTER_DAMAGED = 9,  // (damage skipping on) a sector that read but is no pack was dropped
    // (damage skipping on) the stream met a sector it cannot read and waits, still open, to be
    // positioned past it (the sector: the stream's `sector`)
    VOBFILTER_UNREADABLE = 10,
};

// Zeroes the state and takes the input's part list (one path, or ':' + paths each ended by NUL).
void vobfilter_state_init(const std::string &part_list);
// Starts the filter afresh with the part list it has (reading a title set's IFO does this).
void vobfilter_restart();
// Tells the filter where sectors go when the stream leaves them (the DVD input's read buffer).
void vobfilter_set_sink(SectorSinkFn sink, void *context);
// With skipping on, lost sync in a sector that was read without error drops that sector alone
// (it still counts for the cell position) and the filter goes on at the next sector's pack, where
// it would otherwise close with VOBFILTER_LOST_SYNC; and a sector that cannot be read leaves the
// filter open with VOBFILTER_UNREADABLE, for the reader to decide where to go on (it would
// otherwise close with VOBFILTER_LOST_SYNC). Off after vobfilter_state_init.
void vobfilter_set_damage_skipping(bool on);
// Opens the sector stream over the part list. 0 when open (or already was), 4 when the stream
// cannot be opened or (skipping off) its first sector read; then message 13 is shown with the part
// list's first path.
int vobfilter_init();
// Handles one unit: a pack header, a system header, a packet, or the move to the next sector.
// `check` 1 applies the cell check (IFO titles); 0 keeps everything (file lists, scans).
int vobfilter_process(int cell_count, const DvdCell *cells, int check);
// Marks the current sector for output and moves to the next (reading without the filter).
int vobfilter_copy_sector();
void vobfilter_close();
void vobfilter_close_if_open();
bool vobfilter_is_open();
// Whether the sectors after a navigation pack with these ids belong to the title: always with the
// check off or no cells; else when a cell matches both ids, where 0xFF (cell) and 0xFFFF (VOB)
// match any. A cell of another angle has its ids zeroed and so matches nothing.
int vobfilter_cell_allowed(int vob_id, int cell_id, int check, int cell_count, const DvdCell *cells);
// The sector stream while the filter is open (for positioning by the input), else null.
SectorStream *vobfilter_stream();
