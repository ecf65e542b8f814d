#pragma once
// Feeds the program-stream reader one title's sectors in play order, cell by cell, through the pack
// filter. Refills are small (16 sectors) while a person seeks in the editor, so that a jump answers
// at once, and fill the whole buffer (bulk reading) while a conversion runs, where only throughput
// counts.

#include <atomic>
#include <cstdint>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/session_control.h"

// Read modes: sectors through the pack filter, or copied as they are (no pack is checked or
// dropped, for copying a title).
enum : int { DVDINPUT_READ_FILTERED = 1, DVDINPUT_READ_COPY = 4 };

// Opens `file_count` paths as one sector space and positions at the first sector of title
// `title_index` of the title table (-1: whole files without cells, for the file scan). The angle
// (1-15) disables the cells of other angles in the title itself and the title's duration is
// written; 0 keeps every cell. `copy_switch` and `filter_switch` are accepted and change nothing.
// 1 on success; 0 after showing the reason.
int dvdinput_open(int file_count, const char *const *paths, int read_mode, int raw_flag, int angle,
                  int title_index, int buffer_mib, int copy_switch, int filter_switch);
// Repositions at a sector of the sector space (and restarts the pack filter). 0, or -1 when no part
// holds the sector or the part cannot be opened.
int dvdinput_seek(int64_t sector);
// Reads up to `count` sectors of the title into the read buffer; the sectors delivered.
int dvdinput_read(int count);
// Empties the read buffer and refills it: 16 sectors, or the whole buffer with bulk reading on.
void dvdinput_refill();
// Copies `count` bytes of the title to `dest`: `count`; fewer (whole sectors) when the title ends
// inside the block; 0 at the end of the title; -1 after a read error (dvdinput_error_sector tells
// where). A title reads on past a sector that cannot be read (see dvdinput_skipped_sectors); whole
// files (title -1) stop there.
int ps_read_block(uint8_t *dest, int count);
// Sector at which the last read failed; -1 when none did since the last seek.
int64_t dvdinput_error_sector();
// Sectors of the title lost since the open: those that read without error but held no pack (a
// damaged copy; each is dropped by itself), those that could not be read (the next sector is tried
// first, and where reading keeps failing the jumps widen: 16 sectors, then doubling; what is jumped
// counts), those the title's cells name beyond the data on hand (a VOB cut short, a part missing),
// and those a reader jumped past a read error (counted by whoever jumps). Kept after the close,
// until the next open.
int64_t dvdinput_skipped_sectors();
void dvdinput_count_skipped(int64_t sectors);
// Sets the count back to 0, for a reader that reads again what it has read since the open.
void dvdinput_reset_skipped();
// Damaged sectors dropped since the last seek that lie before the reader's place: `offset` bytes
// into the block ps_read_block handed last. The read buffer runs far ahead of the reader; this
// tells what the reader has passed.
int64_t dvdinput_damage_behind(int offset);
// Index of the first cell of the current title that holds the sector; 0 when none does or no title.
int dvdinput_find_cell(int64_t sector);
// Closes the filter and the files and frees the read buffer. Returns 1; closing twice is harmless.
int dvdinput_close();
bool dvdinput_is_open();

// The title table read from: the module's (title_table_get) unless another is set.
void dvdinput_set_title_table(TitleTable *table);
// The table set with dvdinput_set_title_table; null when the module's is read.
TitleTable *dvdinput_title_table();

int64_t dvdinput_part_base();
int64_t dvdinput_position();
int dvdinput_part_index();
int64_t dvdinput_part_sectors(int index);
int dvdinput_current_cell();
