#pragma once
// Numbers the DVD source's modules share about a title's streams: which of them a session reads,
// where its sound goes, and how a DVD's program stream tells its audio and subpicture streams
// apart. The session, the demultiplexer, the frame queue and the title table all speak of them,
// so they live here rather than in any one of those.

// Which streams a session decodes. Audio only still reads every picture header, as the frame clock
// counts pictures, but decodes no picture; the file scan only counts pictures and names streams.
enum StreamMode : int {
    STREAM_VIDEO_AUDIO = 1,
    STREAM_VIDEO_ONLY = 2,
    STREAM_AUDIO_ONLY = 3,
    STREAM_SCAN = 4
};
// output_kind_index + 1: kinds 1, 2 and 4 hand out 44100 Hz, the others 48000 Hz; kinds 1 to 4
// send 48 kHz audio through the resampler; kind 3 would extract AC-3 to a file.
enum OutputKind : int {
    OUTPUT_KIND_1 = 1,
    OUTPUT_KIND_2,
    OUTPUT_KIND_AC3_FILE,
    OUTPUT_KIND_4,
    OUTPUT_KIND_5
};

// A DVD carries AC-3, DTS, LPCM and subpictures in private stream 1. The first payload byte of each
// packet, the sub-stream id, falls in one range per kind; its offset in the range is the stream
// number.
enum : int {
    SUBSTREAM_SUBPIC_FIRST = 0x20,
    SUBSTREAM_SUBPIC_LAST = 0x3F,
    SUBSTREAM_AC3_FIRST = 0x80,
    SUBSTREAM_AC3_LAST = 0x87,
    SUBSTREAM_DTS_FIRST = 0x88,
    SUBSTREAM_DTS_LAST = 0x8F,
    SUBSTREAM_LPCM_FIRST = 0xA0,
    SUBSTREAM_LPCM_LAST = 0xA7,
};
// MPEG audio streams have stream ids of their own; the labels print the MPEG-2 extension streams
// of the title table from 0xC8.
enum : int {
    MPEG_AUDIO_STREAM_FIRST = 0xC0,
    MPEG_AUDIO_STREAM_LAST = 0xC7,
    MPEG2X_AUDIO_STREAM_FIRST = 0xC8,
};

// Audio kinds as the demultiplexer names them: in a session's choice of track (where 0 takes any
// kind), in the scan's labels and in what it has seen of a stream (0: nothing yet). For AC-3,
// MPEG audio and LPCM the value is the title table's coding + 1.
enum AudioKind : int {
    AUDIO_KIND_ANY = 0,
    AUDIO_KIND_AC3 = 1,
    AUDIO_KIND_MPEG = 3,
    AUDIO_KIND_LPCM = 5,
    AUDIO_KIND_DTS = 6,
};
