#pragma once
// The title table: what the windows list and the session plays, one DvdTitle per program chain of
// a title set's IFO (cells, chapters, angles, durations, track labels, palette). Files opened
// without an IFO get one title of the same shape from the file scan, so nothing further on needs to
// know which it was.
//
// Tables are plain C allocations (calloc, strdup), as jobs keep and hand them on as plain records;
// they are freed with title_table_reset or title_table_free.

#include <cstddef>
#include <cstdint>

#include "dvdsource/disc/cell.h"

struct DvdTitle {
    char *label;
    int32_t cell_count;
    DvdCell *cells;  // null when there are none
    int32_t is_file_list;
    double duration;         // written when the title is opened for reading; 0 until then
    uint8_t palette[16][3];  // Y, Cr, Cb
    int32_t audio_count;
    char *audio_labels[32];
    int32_t audio_codings[32];
    int32_t audio_streams[32];
    int32_t subpic_count;
    char *subpic_labels[32];
    int32_t subpic_streams[32];
    // The picture as the source describes it (the title set's video attributes, or the first
    // sequence header of a file list): its display aspect as width:height (4:3, 16:9; 0:0 when not
    // known) and its frame rate as coded, before any pulldown (0 when not known).
    int32_t display_aspect_x, display_aspect_y;
    double frame_rate;
};

struct TitleTable {
    int32_t count;
    DvdTitle *titles;  // one block of `count` titles
};

// Audio codings as stored in the IFO.
enum : int32_t {
    AUDIO_CODING_AC3 = 0,
    AUDIO_CODING_MPEG1 = 2,
    AUDIO_CODING_MPEG2X = 3,
    AUDIO_CODING_LPCM = 4,
    AUDIO_CODING_DTS = 6,
};

// Resets the module table and the VOB pack filter's state (closing an open filter), then builds the
// table from the video-title-set IFO at `path`. Returns the module
// table, or null after showing message 15 ("Failed to open IFO") with the path on a line below when
// the file cannot be read or is malformed in any way; the table is then empty. A null or empty path gives the
// empty table.
TitleTable *ifo_open_titles(const char *path);

// Builds a table from the bytes of a title-set IFO into `out` (which must be empty), with the same
// checks as ifo_open_titles but without messages: false, leaving `out` empty, when they fail.
bool ifo_read_title_table(const uint8_t *data, size_t size, TitleTable *out);

// The sectors of the title set's title VOBs (VTS_nn_1.VOB on, all parts together) as the header of
// the title-set IFO at `path` gives them; -1 when the file does not read as one or says nothing
// sound. Nothing is shown.
int64_t ifo_title_vobs_sectors(const char *path);

// The module table (the one ifo_open_titles fills).
TitleTable *title_table_get();
// Hands the module table over to the caller and leaves the module's empty without freeing anything;
// the caller frees it with title_table_free.
TitleTable title_table_take();
// Frees every title of the module table and clears it.
void title_table_reset();
// Frees every title of `table` and clears it.
void title_table_free(TitleTable *table);

// Name of a two-letter language code as the title labels show it ("Not Specified" for two blanks,
// "???" for codes the table lacks).
const char *ifo_language_name(uint8_t c0, uint8_t c1);
// Name of an audio coding in labels ("AC3", "MPEG1", ...).
const char *ifo_coding_name(int32_t coding);
// The stream id printed in audio labels (0x80 + n for AC-3, ...).
int ifo_audio_stream_id(int32_t coding, int32_t stream);
