// The demultiplexer against FFmpeg's reading of the same program streams, and on hand-made
// streams for time stamps, corrections and damaged lengths.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "demux_run.h"
#include "dvdsource/disc/ifo.h"
#include "psbuilder.h"
#include "support.h"

namespace {

// One row per audio track to check: a fixture, the track's stream number and coding, and where its
// oracle files are. The oracle path is built from `oracle`, the audio index and `ext`, e.g.
// `oracle/mix_vob.a1.mp2`.
struct Track {
    std::string file;    // below demux/
    std::string oracle;  // oracle name prefix
    int stream;          // stream number
    int coding1;         // 1 AC-3, 3 MPEG audio
    const char *ext;     // oracle extension
    int ffmpeg_index;    // audio index in ffprobe's order
};

// Each fixture appears twice, once for its AC-3 track and once for its MPEG audio track. The AC-3
// track is index 0 and the MPEG audio track index 1 in ffprobe's list.
const Track kTracks[] = {
    {"mix.vob", "mix_vob", 0, 1, "ac3", 0},
    {"mix.vob", "mix_vob", 0, 3, "mp2", 1},
    {"disc/VIDEO_TS/VTS_01_1.VOB", "vts_01_1_vob", 0, 1, "ac3", 0},
    {"disc/VIDEO_TS/VTS_01_1.VOB", "vts_01_1_vob", 0, 3, "mp2", 1},
};

// Picks one audio stream and coding and leaves every other setting at its PsSettings default.
// Output kind 0 differs from the converter test below, which sets 1 to send 48 kHz audio to the
// 44.1 kHz converter. The LPCM test reads its audio back from `cap.sink` under kind 0.
PsSettings settings_for(int stream, int coding1)
{
    PsSettings s;
    s.audio_stream = stream;
    s.audio_coding1 = coding1;
    s.output_kind = 0;
    return s;
}

// Only runs of equal neighbours collapse, not repeats further apart: {10, 10, 11, 10} gives {10,
// 11, 10}. The result therefore keeps the order in which the clock changed.
std::vector<int32_t> distinct_in_order(const std::vector<int32_t> &v)
{
    std::vector<int32_t> out;
    for (int32_t x : v)
        if (out.empty() || out.back() != x)
            out.push_back(x);
    return out;
}

}  // namespace

// Each track is demultiplexed in full and checked against files FFmpeg wrote from the same stream:
// the video payload, the chosen audio payload byte for byte, exactly one reset of that audio
// decoder, and the audio clocks. The size checks come before the equality checks so that a
// mismatch reports both lengths.
TEST(PsDemux, VideoAndAudioPayloadsEqualFfmpegs)
{
    for (const Track &t : kTracks) {
        SCOPED_TRACE(t.file + " " + t.ext);
        const std::string path = fixture(t.file);
        REQUIRE_FIXTURE(path);
        DemuxCapture &c = run_demux(read_file(path), settings_for(t.stream, t.coding1));
        EXPECT_EQ(session_status, STATUS_END);

        const std::vector<uint8_t> video = read_file(fixture("oracle/" + t.oracle + ".video.m2v"));
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(c.video.size(), video.size());
        EXPECT_TRUE(c.video == video) << "video payload differs";

        // One base serves both the payload file (base + ".ac3" or ".mp2") and the list of PTS
        // values (base + ".pts").
        const std::string base = fixture("oracle/" + t.oracle + ".a" + std::to_string(t.ffmpeg_index));
        const std::vector<uint8_t> audio = read_file(base + "." + t.ext);
        // coding1 1 selects the AC-3 capture; every other coding, here only 3, selects the MPEG
        // audio capture.
        const std::vector<uint8_t> &ours = t.coding1 == 1 ? c.ac3 : c.mpa;
        ASSERT_FALSE(audio.empty());
        EXPECT_EQ(ours.size(), audio.size());
        EXPECT_TRUE(ours == audio) << "audio payload differs";
        EXPECT_EQ(t.coding1 == 1 ? c.ac3_resets : c.mpa_resets, 1);

        // The audio clock at each packet is that packet's PTS in milliseconds.
        std::vector<int32_t> expected;
        // 90 kHz ticks become milliseconds by truncation: 90135 ticks gives 1001 ms.
        for (long pts : read_numbers(base + ".pts"))
            expected.push_back(static_cast<int32_t>(pts / 90));
        // The captured clocks may repeat one value over consecutive entries. Collapsing both sides
        // compares only the sequence of values the clock took.
        const std::vector<int32_t> clocks = distinct_in_order(t.coding1 == 1 ? c.ac3_clocks : c.mpa_clocks);
        EXPECT_EQ(clocks, distinct_in_order(expected));
    }
}

// Stream 0's subpicture units must reach the consumer whole; with stream 1 chosen, nothing may
// arrive from this fixture.
TEST(PsDemux, SubpictureUnitsOfTheChosenStreamArriveWhole)
{
    const std::string path = fixture("mix.vob");
    REQUIRE_FIXTURE(path);
    PsSettings s = settings_for(0, 1);
    s.subpic_stream = 0;
    DemuxCapture &c = run_demux(read_file(path), s);
    ASSERT_GE(c.subpic.size(), 4u);
    // Units follow one another; each starts with its own size.
    size_t pos = 0, units = 0;
    // Each unit begins with its size in two big-endian bytes. A size of 4 or less fails the test,
    // which also keeps a zero size from looping forever. `pos` must land exactly on the end, so a
    // cut-off unit at the tail fails.
    while (pos + 2 <= c.subpic.size()) {
        const size_t size = (c.subpic[pos] << 8) | c.subpic[pos + 1];
        ASSERT_GT(size, 4u);
        pos += size;
        ++units;
    }
    EXPECT_EQ(pos, c.subpic.size());
    EXPECT_GE(units, 1u);

    s.subpic_stream = 1;
    EXPECT_TRUE(run_demux(read_file(path), s).subpic.empty());
}

// Stream mode 4 only fills the scan labels. The expected labels are rebuilt from ffprobe's
// `.streams` lines of the form "codec,0xID".
TEST(PsDemux, ScanModeLabelsTheStreamsFfprobeLists)
{
    for (const char *name : {"mix.vob", "lpcm_s16.vob", "disc/VIDEO_TS/VTS_01_1.VOB"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        REQUIRE_FIXTURE(path);
        std::string oracle = name;
        // When the name has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is
        // kept. "VTS_01_1.VOB" becomes "vts_01_1_vob".
        oracle = oracle.substr(oracle.rfind('/') + 1);
        for (char &ch : oracle)
            ch = ch == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::ifstream streams(fixture("oracle/" + oracle + ".streams"));
        ASSERT_TRUE(streams.good());

        PsSettings s = settings_for(0, 1);
        s.stream_mode = 4;
        run_demux(read_file(path), s);
        const PsScanLabels &labels = ps_scan_labels();

        std::vector<std::string> audio, subpic;
        std::string line;
        while (std::getline(streams, line)) {
            // Lines without ",0x" carry no stream id and are skipped.
            const size_t comma = line.find(",0x");
            if (comma == std::string::npos)
                continue;
            const std::string codec = line.substr(0, comma);
            // Base 16 accepts the "0x" prefix. Each label number is the id minus the base of its
            // kind: 0x81 gives "[01] AC3 audio", and 0x1C0 gives "[00] MPA (48000Hz Stereo)".
            const int id = std::stoi(line.substr(comma + 1), nullptr, 16);
            char text[64];
            if (codec == "ac3") {
                std::snprintf(text, sizeof text, "[%02d] AC3 audio", id - 0x80);
                audio.push_back(text);
            } else if (codec == "pcm_dvd") {
                std::snprintf(text, sizeof text, "[%02d] LPCM audio", id - 0xA0);
                audio.push_back(text);
            } else if (codec == "mp2") {
                std::snprintf(text, sizeof text, "[%02d] MPA (48000Hz Stereo)", id - 0x1C0);
                audio.push_back(text);
            } else if (codec == "dvd_subtitle") {
                std::snprintf(text, sizeof text, "[%02d] subtitle", id - 0x20);
                subpic.push_back(text);
            }
        }
        std::vector<std::string> ours;
        for (int i = 0; i < labels.audio_count; ++i)
            ours.push_back(labels.audio[i].label);
        // Both audio lists are sorted, so their order does not matter. Subpicture labels are
        // compared in slot order, skipping empty slots.
        std::sort(ours.begin(), ours.end());
        std::sort(audio.begin(), audio.end());
        EXPECT_EQ(ours, audio);
        std::vector<std::string> ours_sub;
        for (auto &l : labels.subpic)
            if (l[0])
                ours_sub.push_back(l);
        EXPECT_EQ(ours_sub, subpic);
        // Nothing is decoded while scanning.
        EXPECT_TRUE(capture().ac3.empty());
        EXPECT_TRUE(capture().mpa.empty());
        EXPECT_TRUE(capture().sink.empty());
    }
}

namespace {

// Four header bytes come before the frames: sub-stream 0x80 (AC-3 stream 0), one frame, and a
// pointer of 1. The payload is n + 4 bytes.
std::vector<uint8_t> ac3_payload(size_t n, uint8_t fill)
{
    std::vector<uint8_t> p = {0x80, 0x01, 0x00, 0x01};  // sub-stream, frame count, pointer
    p.insert(p.end(), n, fill);
    return p;
}

}  // namespace

TEST(PsDemux, FirstAudioAfterTheIPictureIsPaddedBySilenceOfItsLead)
{
    // Video at 1000 ms, AC-3 at 1120 ms: 120 ms x 48 = 5760 silent frames come first.
    PsBuilder b;
    b.pack();
    b.pes(0xE0, 90 * 1000, std::vector<uint8_t>(100, 0x55));
    b.pack();
    b.pes(0xBD, 90 * 1120, ac3_payload(400, 0xA5));
    const std::vector<uint8_t> stream = b.finish();

    capture() = DemuxCapture{};
    memory_source() = MemorySource{};
    memory_source().data = stream;
    ps_set_block_source(memory_read);
    ps_set_consumers(capture_consumers());
    PsSettings s = settings_for(0, 1);
    s.output_kind = 1;  // 48 kHz goes to the 44.1 kHz converter
    ps_configure(s);
    ps_reset_streams();
    session_status = STATUS_OK;
    ps_init();
    ps_video_byte();  // the reader stops at the first video payload
    EXPECT_EQ(ps_video_clock(), 1000);
    ps_record_iframe(0);
    // With 4 here, each of the 400 payload bytes shows up in the captured output as one 4-byte
    // frame of 0x11, as the checks below expect.
    capture().pcm_per_byte = 4;
    capture().drift_check = true;
    while (!session_stopped())
        ps_video_byte();
    EXPECT_EQ(ps_audio_clock(), 1120);
    const std::vector<uint8_t> &out = capture().resampled;
    // 5760 × 4 + 400 × 4 = 24640 bytes: 23040 bytes of silence, then 1600 bytes of audio.
    ASSERT_EQ(out.size(), 5760u * 4 + 400 * 4);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 5760 * 4, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(out.begin() + 5760 * 4, out.end(), [](uint8_t v) { return v == 0x11; }));
    EXPECT_EQ(ps_pushed_frames(), 5760 + 400);
    EXPECT_TRUE(capture().sink.empty());
}

TEST(PsDemux, DriftCorrectionTakesTheSmallestOfFourErrors)
{
    struct Case {
        int errors[4];
        int32_t correction_frames;
    };
    // A correction comes only when all four errors share one sign and even the smallest magnitude
    // is above the limit. The cases place that limit between 1500 and 1549. For example, {1600,
    // -1700, 1550, 1800} gives 1550 frames.
    const Case cases[] = {
        {{1600, -1700, 1550, 1800}, 1550},
        {{-1600, -1700, -1550, -1800}, -1550},
        {{1600, -1500, 1550, 1800}, 0},  // smallest magnitude 1500 is not above the limit
        {{1600, 20, 1550, 1800}, 0},
    };
    for (const Case &c : cases) {
        PsSettings s;
        s.av_sync = 1;
        s.is_mpeg2 = 1;
        s.frame_rate = 25.0;
        ps_configure(s);
        ps_reset_streams();
        // The first check only sets the baseline. Correction stays 0 until the fourth check after
        // it.
        ps_record_iframe(0);  // the first I picture after a seek: correction = offset = 0
        av_drift_check(48000, 0);
        EXPECT_EQ(ps_correction(), 0);
        for (int i = 0; i < 4; ++i) {
            // expected = 25 pictures at 25 Hz = 48000 frames; error = 48000 - held.
            ps_record_iframe(25);
            av_drift_check(48000, 48000 - c.errors[i]);
            if (i < 3) {
                EXPECT_EQ(ps_correction(), 0);
            }
        }
        // The correction is compared in bytes, 4 per frame: the first case expects 1550 × 4 =
        // 6200.
        EXPECT_EQ(ps_correction(), c.correction_frames * 4);
    }
    // Without the switch nothing is corrected after the first I picture.
    PsSettings off;
    off.frame_rate = 25.0;
    ps_configure(off);
    ps_reset_streams();
    for (int i = 0; i < 4; ++i) {
        ps_record_iframe(25);
        av_drift_check(48000, 0);
    }
    EXPECT_EQ(ps_correction(), 0);
}

TEST(PsDemux, AnyCodingAcceptedWhenTheChosenCodingIsUnknown)
{
    // A stored coding + 1 of 0 decodes stream 1 whether it comes as AC-3, LPCM or MPEG audio.
    PsBuilder b;
    b.pack();
    b.pes(0xE0, 90 * 100, std::vector<uint8_t>(64, 0x55));
    b.pack();
    std::vector<uint8_t> ac3 = {0x81, 0x01, 0x00, 0x01};
    ac3.insert(ac3.end(), 50, 0xAC);
    b.pes(0xBD, 90 * 100, ac3);
    b.pack();
    b.pes(0xC1, 90 * 100, std::vector<uint8_t>(60, 0xEE));
    b.pack();
    std::vector<uint8_t> other = {0x80, 0x01, 0x00, 0x01};  // stream 0: not chosen
    other.insert(other.end(), 30, 0x00);
    b.pes(0xBD, 90 * 200, other);
    // Stream 1 with coding1 0: the AC-3 packet (sub-stream 0x81) and the MPEG audio packet (0xC1)
    // must both be decoded.
    PsSettings s = settings_for(1, 0);
    DemuxCapture &c = run_demux(b.finish(), s);
    // Only the 50 bytes after the 4-byte sub-stream header are AC-3 data. The 30 zero bytes of
    // stream 0 must not appear.
    EXPECT_EQ(c.ac3, std::vector<uint8_t>(50, 0xAC));
    EXPECT_EQ(c.mpa, std::vector<uint8_t>(60, 0xEE));
    EXPECT_EQ(ps_stream_seen(1), 3);
    EXPECT_EQ(ps_stream_seen(0), 1);
    // The other stream's stamp does not move the audio clock.
    EXPECT_EQ(ps_audio_clock(), 100);
}

TEST(PsDemux, OddSectorCountDeliversTheLastSector)
{
    // Three sectors: the third holds the only audio packet.
    PsBuilder b;
    b.pack();
    b.pes(0xE0, 90 * 100, std::vector<uint8_t>(64, 0x55));
    b.pack();
    // This video packet has no time stamp (pts -1), so only the first pack sets the video clock.
    b.pes(0xE0, -1, std::vector<uint8_t>(64, 0x66));
    b.pack();
    b.pes(0xBD, 90 * 150, ac3_payload(300, 0x77));
    std::vector<uint8_t> stream = b.finish();
    // finish() pads the last pack, so three packs make exactly 6144 bytes.
    ASSERT_EQ(stream.size(), 3u * 2048);
    DemuxCapture &c = run_demux(stream, settings_for(0, 1));
    EXPECT_EQ(c.ac3, std::vector<uint8_t>(300, 0x77));
    EXPECT_EQ(session_status, STATUS_END);
}

TEST(PsDemux, ReadErrorSetsItsStatus)
{
    PsBuilder b;
    for (int i = 0; i < 6; ++i) {
        b.pack();
        b.pes(0xE0, -1, std::vector<uint8_t>(100, 0x55));
    }
    capture() = DemuxCapture{};
    memory_source() = MemorySource{};
    memory_source().data = b.finish();
    // fail_at makes the memory source report a failure, which must end the session with
    // STATUS_READ_ERROR. After that, ps_video_byte keeps returning 0.
    memory_source().fail_at = 1;
    ps_set_block_source(memory_read);
    ps_configure(settings_for(0, 1));
    session_status = STATUS_OK;
    ps_init();
    while (!session_stopped())
        ps_video_byte();
    EXPECT_EQ(session_status, STATUS_READ_ERROR);
    EXPECT_EQ(ps_video_byte(), 0);
}

TEST(PsDemux, DamagedLengthsStayInsideTheBlock)
{
    // Headers and lengths that claim more than there is; the run must end cleanly (the sanitizer
    // build checks that nothing is read or written outside the buffers).
    struct Case {
        const char *what;
        std::vector<uint8_t> tail;  // after a pack header
    };
    // Each tail lies about a length. The first case declares a 4-byte packet whose header claims
    // 0xF0 bytes of header data; the fifth case declares 0xFFFF bytes in a 2048-byte block.
    const Case cases[] = {
        {"PES header longer than the packet", {0, 0, 1, 0xE0, 0x00, 0x04, 0x81, 0x80, 0xF0, 0x21}},
        {"private stream 1 shorter than its header", {0, 0, 1, 0xBD, 0x00, 0x02, 0x81, 0x80}},
        {"AC-3 packet ending inside its sub-stream header",
         {0, 0, 1, 0xBD, 0x00, 0x05, 0x81, 0x00, 0x00, 0x80, 0x01}},
        {"LPCM packet ending inside its header",
         {0, 0, 1, 0xBD, 0x00, 0x06, 0x81, 0x00, 0x00, 0xA0, 0x01, 0x00}},
        {"packet length far past the block",
         {0, 0, 1, 0xBD, 0xFF, 0xFF, 0x81, 0x00, 0x00, 0x80, 0x01, 0x00, 0x01}},
        {"navigation packet too short",
         {0, 0, 1, 0xBF, 0x00, 0x02, 0x00, 0x00, 0, 0, 1, 0xBF, 0x00, 0x03, 1, 2, 3}},
        {"MPEG audio with endless stuffing",
         {0, 0, 1, 0xC0, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"video with an MPEG-1 header cut short", {0, 0, 1, 0xE0, 0x00, 0x03, 0xFF, 0x40, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PsBuilder b;
        b.pack();
        b.bytes.insert(b.bytes.end(), c.tail.begin(), c.tail.end());
        std::vector<uint8_t> stream = b.bytes;
        // Zero-filling to 4096 bytes ends the damaged block and adds a zero sector before the good
        // tail sector.
        stream.resize(4096, 0);
        // A trailing sector with a good video packet shows the search recovers.
        PsBuilder tail;
        tail.pack();
        tail.pes(0xE0, 90 * 7, std::vector<uint8_t>(16, 0x42));
        const std::vector<uint8_t> t = tail.finish();
        stream.insert(stream.end(), t.begin(), t.end());
        // Coding 0 and subpicture stream 0 make every audio kind and the subpictures get parsed,
        // so each damaged packet reaches its parser.
        PsSettings s = settings_for(0, 0);
        s.subpic_stream = 0;
        DemuxCapture &cap = run_demux(stream, s, 4);
        // Any stop status passes. This relies on every stop status comparing at or above
        // STATUS_STOP.
        EXPECT_GE(session_status, STATUS_STOP);
        EXPECT_LE(cap.largest_piece, PS_BLOCK_SIZE);
    }
}

TEST(PsDemux, LpcmStartsInStepWithTheFirstPicture)
{
    // An LPCM packet stamped 200 ms, met before any video, then the first picture at `video` ms:
    // the track is put in step with the picture whatever came first.
    struct Case {
        int video_ms;
        size_t silent_frames;   // put in front
        size_t dropped_frames;  // cut from the track's start
    };
    // LPCM is stamped at 200 ms, at 48 frames per ms. Video at 100 ms gives 100 × 48 = 4800 silent
    // frames; video at 210 ms cuts 10 × 48 = 480 frames.
    const Case cases[] = {{100, 4800, 0}, {200, 0, 0}, {210, 0, 480}};
    std::vector<uint8_t> lpcm = {0xA0, 0x01, 0x00, 0x01, 0x00, 0x01, 0x80};  // 16-bit stereo 48 kHz
    std::vector<uint8_t> samples;
    for (int i = 0; i < 1000; ++i) {  // 1000 frames of left 0x0102, right 0x0304 (big-endian)
        const uint8_t f[] = {0x01, 0x02, 0x03, 0x04};
        samples.insert(samples.end(), f, f + 4);
    }
    lpcm.insert(lpcm.end(), samples.begin(), samples.end());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.video_ms);
        PsBuilder b;
        b.pack();
        b.pes(0xBD, 90 * 200, lpcm);
        b.pack();
        b.pes(0xE0, 90 * c.video_ms, std::vector<uint8_t>(64, 0x55));
        DemuxCapture &cap = run_demux(b.finish(), settings_for(0, 5));
        const std::vector<uint8_t> &out = cap.sink;
        // The 210 ms case expects (0 + 1000 - 480) × 4 = 2080 bytes.
        ASSERT_EQ(out.size(), (c.silent_frames + 1000 - c.dropped_frames) * 4);
        for (size_t i = 0; i < c.silent_frames * 4; ++i)
            ASSERT_EQ(out[i], 0) << i;
        // Reading the output as native int16 and expecting 0x0102 checks that the big-endian input
        // samples come out in host order.
        const int16_t *pcm = reinterpret_cast<const int16_t *>(out.data() + c.silent_frames * 4);
        EXPECT_EQ(pcm[0], 0x0102);
        EXPECT_EQ(pcm[1], 0x0304);
    }
}

TEST(PsDemux, VobStartTimeCountsTheCellsBeforeTheCurrentVob)
{
    // Cells 1 to 4 last 1, 2, 3 and 4 s, and VOB 1 holds two of them. VOB 2 starts after 1 + 2 = 3
    // s, and VOB 3 after 1 + 2 + 3 = 6 s.
    DvdCell cells[4] = {};
    const uint16_t vobs[4] = {1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        cells[i].vob_id = vobs[i];
        cells[i].cell_id = 1;
        cells[i].duration = i + 1.0;
    }
    DvdTitle title = {};
    title.cell_count = 4;
    title.cells = cells;
    PsSettings s = settings_for(0, 1);
    ps_settings_take_title(&s, &title);
    for (uint16_t vob : {1, 2, 3}) {
        PsBuilder b;
        b.pack();
        // The navigation pack names the VOB and cell 1, which is how the run learns the current
        // VOB id.
        b.nav(vob, 1);
        b.pack();
        b.pes(0xE0, 90 * 10, std::vector<uint8_t>(32, 0x55));
        run_demux(b.finish(), s);
        EXPECT_EQ(ps_current_vob_id(), vob);
        EXPECT_DOUBLE_EQ(ps_vob_start_time(), vob == 1 ? 0.0 : vob == 2 ? 3.0 : 6.0) << vob;
    }
}
