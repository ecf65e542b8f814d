#pragma once
// The decoding session: one title of the title table in, decoded pictures with their 16-bit
// stereo PCM out, one output frame per dvdsrc_next_frame call (dvdsource/framequeue.h) at the
// chosen output frame rate.
//
// One session per process. Whoever opened it last owns it; opening closes a session that is
// still open. Everything the session keeps lives in one record that dvdsrc_close puts back to its
// start (the stream mode, a setting made before opening, stays).

#include <cstdint>
#include <vector>

#include "dvdsource/framequeue.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/settings.h"
#include "dvdsource/streams.h"

// The mode the next open takes, set by whoever opens the session (and only while no one else
// drives it); an open session also takes a switch between STREAM_VIDEO_AUDIO and STREAM_AUDIO_ONLY
// at its next dvdsrc_seek.
void dvdsrc_set_stream_mode(int mode);
int dvdsrc_stream_mode();

// Opens title `title_index` of the title table the input reads (ifo_open_titles, or the one set
// with dvdinput_set_title_table) for decoding, with every choice taken from the record (its
// copy-to-file switch and luma fields change nothing). Returns 1 with frame_rate, chroma_format,
// width and height written back into the record once the first two pictures are decoded; 0
// otherwise, having shown why, with nothing left open.
int dvdsrc_open(SourceSettings *settings);

// Re-positions at a sector (counted as the title table's cells count) and decodes from the next
// I picture; 1 on success. dvdsrc_seek switches bulk reading off and reports a failure with
// message 6; dvdsrc_resync reports only when `report` is 1.
int dvdsrc_seek(int64_t sector);
int dvdsrc_resync(int64_t sector, int report);
// dvdsrc_seek for whoever drives the open session for a while (a conversion on its worker): the
// session decodes in `mode` from the sector on (a switch between STREAM_VIDEO_AUDIO and
// STREAM_AUDIO_ONLY; other modes are not switched to), and the opener's setting above stays as it
// was, so that nobody else reads a setting the driver writes.
int dvdsrc_seek_in_mode(int64_t sector, int mode);
// Ends the session; closing a closed session does nothing.
void dvdsrc_close();
bool dvdsrc_is_open();

int dvdsrc_frame_width();
int dvdsrc_frame_height();
bool dvdsrc_pulldown();

// One decoding step of the frame queue: the next picture header, the A/V reference at an I
// picture, the picture decoded. 0 at the end of input or when the status has stopped decoding.
int dvdsrc_decode_step();
// For the file scan, which reads with the session's reader but opens no session:
// Starts the stream reader at the open input's position and feeds the video decoder's bit reader
// from it (a program stream when the first start code is a pack header, video alone otherwise).
void dvdsrc_start_reader();
// Pulldown detection after the first sequence header: 1 when `pulldown_start` is set or one of the
// next picture headers, at most *budget of them, has repeat_first_field set. Every header read is
// taken off *budget and added to *pictures. Leaves the status ok (a short stream is no failure).
int dvdsrc_detect_pulldown(int pulldown_start, int *budget, int *pictures);

// Sectors the input passed over since the session was opened because they could not be read or
// held no pack (a damaged disc or copy), or lay beyond the data on hand: the run reports them, so
// damage never goes unmentioned. Kept after the close (also of an open that failed), until the
// next open.
int64_t dvdsrc_skipped_sectors();
// Groups of pictures decoded since the open (kept after the close, until the next open) that
// lacked pictures their own numbering names: a picture header lost to damage that left no sector
// unread. The first group after an open or a seek, read from its middle on, is not judged.
int64_t dvdsrc_picture_gaps();
// Since the open (kept after the close, until the next open): stereo frames of sound decoded from
// the chosen track, and seconds of silence that stand in for its sound lost to damage while sound
// was decoded alone.
int64_t dvdsrc_sound_frames();
double dvdsrc_sound_gap_seconds();

// The cells of the open title (empty when none is open).
const std::vector<DvdCell> &dvdsrc_title_cells();

// Title time, in seconds from the title's start on the pictures' own grid (k / frame rate), as the
// stream's time stamps place the pictures against the cells' starts: of the picture decoding went
// on from at the last open or seek (the first handed out), and of the picture `number` (display
// order since then). -1 when the stream does not tell.
double dvdsrc_start_time();
double dvdsrc_picture_title_time(int number);
// The title time where the pictures read since the last open or seek end (the last one's time
// and its length): with sound alone too, whose pictures are read but not decoded. Kept after the
// close, until the next open; -1 when not known.
double dvdsrc_pictures_end_time();
// Where sound read alone ends: where the pictures end, once they ran to the cells' end (whose
// count may hold a frame beyond the last picture), as a run with pictures ends there; -1 before
// then, and for a title cut short, whose sound is all kept.
double dvdsrc_sound_alone_end_time();
