#pragma once
// What whoever drives the open session sets besides the calls of session.h: bulk reading, the video
// decoder's slice lanes, and the stop of long reads. The input (stream/dvdinput) and the video
// decoder (mpeg2/slice_lanes) keep them; the rest of the program reaches them here, not below.

#include <atomic>
#include <cstdint>

// Stop request from the host: the clip editor's Stop sets it on the GUI thread while a long read
// or a file scan runs on another; dvdinput_open clears it.
extern std::atomic<int32_t> dvdinput_abort_flag;

// Refills of the input's read buffer: 16 sectors while a person seeks, so that a jump answers at
// once; with bulk reading on (a conversion, where only throughput counts) the whole buffer.
// dvdsrc_seek switches it off.
void dvdinput_set_bulk_read(int on);

// The session decoder's lanes: `lanes` above 1 decodes its frame pictures' slices on lanes (made
// on the first call with that many, spinning or not, and kept: the reader may still read their
// copy); 0 or 1 decodes them in turn. False, decoding in turn, when the threads cannot start.
bool mpeg2_use_slice_lanes(int lanes, bool spin);
