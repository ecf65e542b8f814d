// The baseline discs of the generated material (NTSC with two titles in one VOB set, LPCM 16-bit
// with AC-3 5.1, LPCM 24-bit 96 kHz, PAL): every title read through the input and demultiplexed,
// against dd of lsdvd's sector ranges and FFmpeg's reading of those sectors, made here and now.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "demux_run.h"
#include "dvdsource/stream/dvdinput.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/stream/lpcm.h"
#include "dvdsource/mpeg2/decoder.h"
#include "dvdsource/picture_sink.h"
#include "dvdsource/disc/vobfile.h"
#include "support.h"
#include "tests/support/fixtures.h"

namespace {

// Resolves a path relative to the test material.
std::string material(const std::string &rel) { return testfx::fixture_path(rel); }

// Runs a shell command and keeps only its standard output.
std::string shell(const std::string &cmd) { return testfx::run_command(cmd).out; }

std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// An inclusive sector range: the cell covers first through last.
struct Range {
    int first, last;
};

// Cell ranges per title (from 1), read from lsdvd's -Oy output.
std::map<int, std::vector<Range>> lsdvd_cells(const std::string &path)
{
    std::map<int, std::vector<Range>> cells;
    std::ifstream in(path);
    std::string line;
    int title = 0, first = 0;
    while (std::getline(in, line)) {
        // Only lines of the form "key : value" carry data; every other line is skipped.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos)
            continue;
        const int value = std::atoi(line.c_str() + colon + 3);
        // Only an 'ix' key at this exact indent starts a new title; the sector keys that follow
        // are filed under that title until the next 'ix'.
        if (line.rfind("      'ix'", 0) == 0)
            title = value;
        else if (line.find("'first_sector'") != std::string::npos)
            first = value;
        else if (line.find("'last_sector'") != std::string::npos)
            cells[title].push_back({first, value});
    }
    return cells;
}

struct Stream {
    std::string codec;
    int id;
};

std::vector<Stream> ffprobe_audio(const std::string &file)
{
    std::vector<Stream> out;
    std::istringstream in(shell(
        "ffprobe -v error -select_streams a -show_entries stream=codec_name,id -of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "ac3,0x80" is split at ",0x", and stoi with base 16 accepts the 0x
        // prefix; lines without a hex id are dropped.
        const size_t comma = line.find(",0x");
        if (comma != std::string::npos)
            out.push_back({line.substr(0, comma), std::stoi(line.substr(comma + 1), nullptr, 16)});
    }
    return out;
}

// Demultiplexes the open title with one audio choice.
DemuxCapture &demux_title(int stream, int coding1)
{
    PsSettings s;
    s.audio_stream = stream;
    s.audio_coding1 = coding1;
    s.output_kind = 0;
    // The capture is returned by reference into the demultiplexer's run, so it is valid only until
    // the next demux.
    return demux_source(s);
}

// Reinterprets the bytes as native-order 16-bit samples; an odd trailing byte is dropped.
std::vector<int16_t> samples(const std::vector<uint8_t> &b)
{
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

class BaselineDiscs : public ::testing::TestWithParam<const char *>
{
protected:
    // Closing the input and resetting the title table and VOB file state keeps each disc from
    // seeing the previous one's state.
    void TearDown() override
    {
        dvdinput_close();
        title_table_reset();
        vobfile_reset();
    }
};

}  // namespace

TEST_P(BaselineDiscs, EveryTitleReadsItsCellsAndDemultiplexesAsFfmpegReadsThem)
{
    const std::string disc = GetParam();
    const std::string ifo = material(disc + "/VIDEO_TS/VTS_01_0.IFO");
    const std::string vob = material(disc + "/VIDEO_TS/VTS_01_1.VOB");
    REQUIRE_FIXTURE(ifo);
    const auto cells = lsdvd_cells(material("oracle/lsdvd/" + disc + ".py"));
    ASSERT_FALSE(cells.empty());
    // The title table stays loaded for the whole test and is cleared in TearDown.
    ASSERT_NE(ifo_open_titles(ifo.c_str()), nullptr);
    const std::string tmp = testfx::temp_path("baseline_" + disc + "_title.vob");

    for (const auto &[title, ranges] : cells) {
        SCOPED_TRACE(disc + " title " + std::to_string(title));
        // dd of each cell's sectors, one after the other.
        std::remove(tmp.c_str());
        // dd's count is last - first + 1 because ranges are inclusive: a cell from sector 10 to 19
        // skips 10 blocks of 2048 bytes and copies 10.
        for (const Range &r : ranges)
            shell("dd if='" + vob + "' bs=2048 skip=" + std::to_string(r.first) +
                  " count=" + std::to_string(r.last - r.first + 1) + " status=none >> '" + tmp + "'");
        const std::vector<uint8_t> expected = read_file(tmp);
        ASSERT_FALSE(expected.empty());

        const char *paths[] = {vob.c_str()};
        // The same bytes must come out whether the input reads in bulk or 16 sectors at a time.
        for (int bulk : {0, 1}) {
            // lsdvd counts titles from 1, while the input takes a zero-based title.
            ASSERT_TRUE(dvdinput_open(1, paths, 1, 0, 1, title - 1, 1, 0, 1));
            dvdinput_set_bulk_read(bulk);
            std::vector<uint8_t> got;
            uint8_t block[4096];
            int r;
            while ((r = ps_read_block(block, 4096)) > 0)
                got.insert(got.end(), block, block + r);
            // A final value of 0 marks the title's end; a negative value would mean the read
            // failed, not that it ended.
            EXPECT_EQ(r, 0);
            EXPECT_EQ(got.size(), expected.size()) << (bulk ? "bulk" : "16 sectors");
            EXPECT_TRUE(got == expected) << (bulk ? "bulk" : "16 sectors");
        }

        // Each stream of the title against FFmpeg on the same sectors.
        const std::vector<uint8_t> video =
            bytes_of(shell("ffmpeg -nostdin -v error -i '" + tmp + "' -map 0:v -c copy -f mpeg2video -"));
        const std::vector<Stream> audio = ffprobe_audio(tmp);
        ASSERT_FALSE(audio.empty());
        for (size_t i = 0; i < audio.size(); ++i) {
            const Stream &a = audio[i];
            SCOPED_TRACE(a.codec);
            int stream, coding1;
            std::string extract;
            const std::string map = " -map 0:a:" + std::to_string(i);
            // ffprobe's id less the codec's base gives the track number passed as audio_stream;
            // for example, AC-3 id 0x81 becomes stream 1 with coding1 1.
            if (a.codec == "ac3") {
                stream = a.id - 0x80, coding1 = 1, extract = map + " -c copy -f ac3 -";
            } else if (a.codec == "mp2") {
                stream = a.id - 0x1C0, coding1 = 3, extract = map + " -c copy -f mp2 -";
            } else if (a.codec == "pcm_dvd") {
                // FFmpeg's reference is reduced to the first two channels at 48 kHz in signed
                // 16-bit, the form the sink delivers.
                stream = a.id - 0xA0, coding1 = 5,
                extract = map + " -af pan='stereo|c0=c0|c1=c1' -ar 48000 -f s16le -";
            } else {
                // Codecs without a comparison here are skipped.
                continue;
            }
            // Each track needs a fresh open because the previous demux read the input to its end.
            ASSERT_TRUE(dvdinput_open(1, paths, 1, 0, 1, title - 1, 1, 0, 1));
            DemuxCapture &c = demux_title(stream, coding1);
            // STATUS_END shows that the demux reached the title's end rather than stopping on an
            // error.
            EXPECT_EQ(session_status, STATUS_END);
            EXPECT_EQ(c.video.size(), video.size());
            EXPECT_TRUE(c.video == video) << "video";
            const std::vector<uint8_t> ref =
                bytes_of(shell("ffmpeg -nostdin -v error -i '" + tmp + "'" + extract));
            ASSERT_FALSE(ref.empty());
            // PES time stamps of the track: packets that carry a file position start a PES packet.
            std::vector<int32_t> pts;
            std::istringstream probe(shell("ffprobe -v error -select_streams a:" + std::to_string(i) +
                                           " -show_entries packet=pts,pos -of csv=p=0 '" + tmp + "'"));
            std::string line;
            // Lines holding N/A are skipped; stol reads the pts up to the comma, and dividing by
            // 90 turns 90 kHz ticks into milliseconds, so "183003,2048" becomes 2033.
            while (std::getline(probe, line))
                if (line.find("N/A") == std::string::npos)
                    pts.push_back(static_cast<int32_t>(std::stol(line) / 90));
            if (coding1 != 5) {
                const std::vector<uint8_t> &ours = coding1 == 1 ? c.ac3 : c.mpa;
                EXPECT_EQ(ours.size(), ref.size());
                EXPECT_TRUE(ours == ref) << "audio payload";
                std::vector<int32_t> clocks;
                // Consecutive equal clocks are merged into one, so the list holds one clock per
                // PES packet to match ffprobe's.
                for (int32_t v : coding1 == 1 ? c.ac3_clocks : c.mpa_clocks)
                    if (clocks.empty() || clocks.back() != v)
                        clocks.push_back(v);
                EXPECT_EQ(clocks, pts) << "audio clock per packet";
                continue;
            }
            // LPCM: 16-bit stereo 48 kHz, in step with the first picture: silence in front only
            // for the time the track's first stamp lies after the first video stamp.
            ASSERT_FALSE(pts.empty());
            std::vector<int16_t> ours = samples(c.sink);
            // read_intervals %+#1 reads only the first video packet; its pts in milliseconds is
            // the time the sink aligns audio to.
            const long video_ms =
                std::atol(shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts "
                                "-read_intervals %+#1 -of csv=p=0 '" +
                                tmp + "'")
                              .c_str()) /
                90;
            // The lead is in stereo frames at 48 per millisecond; a first audio stamp of 1040 ms
            // against video at 1000 ms gives 1920 frames, so 3840 samples are removed, and audio
            // that starts before the video gives a lead of 0.
            const size_t lead = static_cast<size_t>(std::max<long>(pts[0] - video_ms, 0)) * 48;
            ASSERT_GE(ours.size(), lead * 2);
            ours.erase(ours.begin(), ours.begin() + static_cast<long>(lead * 2));
            const std::vector<int16_t> want = samples(ref);
            const std::string rate = shell("ffprobe -v error -select_streams a:" + std::to_string(i) +
                                           " -show_entries stream=sample_rate -of csv=p=0 '" + tmp + "'");
            // At 48 kHz no resampling takes place, so the decode must match sample for sample.
            if (std::atoi(rate.c_str()) == 48000) {
                ASSERT_EQ(ours.size(), want.size());
                EXPECT_TRUE(ours == want) << "16-bit LPCM differs from FFmpeg's decode";
            } else {
                // Aligned for the decimator's delay, against FFmpeg's own resampling.
                const size_t delay = static_cast<size_t>(lpcm_decimator_delay());
                // Our output is shifted by the decimator's delay in frames; both signals are
                // counted in stereo frames, so sample k of the reference pairs with sample k +
                // 2*delay of ours.
                const size_t frames = std::min(ours.size() / 2 - delay, want.size() / 2);
                ASSERT_GT(frames, 9600u);
                double sig = 0, err = 0;
                // The first and last 4800 frames (0.1 s each at 48 kHz) are left out, which is why
                // more than 9600 frames are required.
                for (size_t k = 2 * 4800; k < 2 * (frames - 4800); ++k) {
                    const double r = want[k], o = ours[k + 2 * delay];
                    sig += r * r;
                    err += (r - o) * (r - o);
                }
                // The error is floored at 1e-9 so that identical signals still give a finite
                // ratio.
                const double snr = 10 * std::log10(sig / std::max(err, 1e-9));
                EXPECT_GT(snr, 60.0);
                std::printf("[ measure ] %s title %d: 96 kHz LPCM SNR %.1f dB against FFmpeg's resampler\n",
                            disc.c_str(), title, snr);
            }
        }
    }
    std::remove(tmp.c_str());
}

TEST_P(BaselineDiscs, ScanModeLabelsExactlyTheStreamsFfprobeLists)
{
    const std::string disc = GetParam();
    const std::string vob = material(disc + "/VIDEO_TS/VTS_01_1.VOB");
    REQUIRE_FIXTURE(vob);
    std::vector<std::string> expected_audio, expected_sub;
    std::istringstream in(
        shell("ffprobe -v error -show_entries stream=codec_name,id -of csv=p=0 '" + vob + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(",0x");
        if (comma == std::string::npos)
            continue;
        const std::string codec = line.substr(0, comma);
        const int id = std::stoi(line.substr(comma + 1), nullptr, 16);
        char text[64];
        // Each audio stream becomes the label scan mode should print, for example AC-3 id 0x82
        // becomes "[02] AC3 audio" and subtitle id 0x21 becomes "[01] subtitle".
        if (codec == "ac3" || codec == "pcm_dvd" || codec == "mp2") {
            std::snprintf(text, sizeof text,
                          codec == "ac3"       ? "[%02d] AC3 audio"
                          : codec == "pcm_dvd" ? "[%02d] LPCM audio"
                                               : "[%02d] MPA",
                          codec == "ac3"       ? id - 0x80
                          : codec == "pcm_dvd" ? id - 0xA0
                                               : id - 0x1C0);
            expected_audio.push_back(text);
        } else if (codec == "dvd_subtitle") {
            std::snprintf(text, sizeof text, "[%02d] subtitle", id - 0x20);
            expected_sub.push_back(text);
        }
    }
    PsSettings s;
    s.stream_mode = 4;
    run_demux(read_file(vob), s);
    const PsScanLabels &labels = ps_scan_labels();
    std::vector<std::string> audio, sub;
    for (int i = 0; i < labels.audio_count; ++i) {
        std::string l = labels.audio[i].label;
        // The MPEG audio description comes from the decoder's header reading; the track is what counts.
        if (l.find(" MPA (") != std::string::npos)
            l = l.substr(0, l.find(" ("));
        audio.push_back(l);
    }
    // Unused subpicture slots hold empty strings and are skipped.
    for (const auto &l : labels.subpic)
        if (l[0])
            sub.push_back(l);
    // Only the audio labels are sorted, so subtitle labels must appear in ffprobe's order.
    std::sort(audio.begin(), audio.end());
    std::sort(expected_audio.begin(), expected_audio.end());
    EXPECT_EQ(audio, expected_audio);
    EXPECT_EQ(sub, expected_sub);
}

namespace {

struct PictureLog {
    std::vector<uint64_t> hashes;
};

void log_picture(void *ctx, uint8_t *const planes[3], int)
{
    // FNV-1a over the luma plane: enough to tell two pictures apart.
    uint64_t h = 1469598103934665603ull;
    // The picture size is taken from the global decoder, which must already have parsed a sequence
    // header when the sink is called.
    const size_t n = static_cast<size_t>(mpeg2_dec.coded_width) * mpeg2_dec.coded_height;
    // Every seventh luma byte is hashed to keep the cost down.
    for (size_t i = 0; i < n; i += 7)
        h = (h ^ planes[0][i]) * 1099511628211ull;
    static_cast<PictureLog *>(ctx)->hashes.push_back(h);
}

}  // namespace

TEST_P(BaselineDiscs, VideoDecodedThroughTheDemultiplexerEqualsTheElementaryStreamDecode)
{
    const std::string disc = GetParam();
    const std::string ifo = material(disc + "/VIDEO_TS/VTS_01_0.IFO");
    const std::string vob = material(disc + "/VIDEO_TS/VTS_01_1.VOB");
    REQUIRE_FIXTURE(ifo);
    ASSERT_NE(ifo_open_titles(ifo.c_str()), nullptr);
    const std::string tmp = testfx::temp_path("decode_" + disc + "_title.vob");
    const auto cells = lsdvd_cells(material("oracle/lsdvd/" + disc + ".py"));
    for (const auto &[title, ranges] : cells) {
        SCOPED_TRACE(disc + " title " + std::to_string(title));
        std::remove(tmp.c_str());
        for (const Range &r : ranges)
            shell("dd if='" + vob + "' bs=2048 skip=" + std::to_string(r.first) +
                  " count=" + std::to_string(r.last - r.first + 1) + " status=none >> '" + tmp + "'");
        const std::string es =
            shell("ffmpeg -nostdin -v error -i '" + tmp + "' -map 0:v -c copy -f mpeg2video -");

        PictureLog direct, demuxed;
        // The first decode reads FFmpeg's elementary stream straight from memory; the second reads
        // the same title through the input and the demultiplexer.
        dvdsrc_set_picture_sink(log_picture, &direct);
        mpeg2_reset();
        mpeg2_set_input_memory(reinterpret_cast<const uint8_t *>(es.data()), es.size());
        const int n_direct = mpeg2_decode_stream(0);

        const char *paths[] = {vob.c_str()};
        ASSERT_TRUE(dvdinput_open(1, paths, 1, 0, 1, title - 1, 1, 0, 1));
        PsSettings s;
        s.audio_wanted = 0;
        ps_configure(s);
        // With empty consumers, the demultiplexer passes the data only to the video decoder; the
        // decoder's consumers are restored at the end of the test.
        ps_set_consumers(PsConsumers{});
        ps_reset_streams();
        ps_reader.ps_mode = 1;
        // The status is reset because a finished run leaves it at STATUS_END.
        session_status = STATUS_OK;
        ps_init();
        dvdsrc_set_picture_sink(log_picture, &demuxed);
        mpeg2_reset();
        mpeg2_set_input_ps();
        const int n_demuxed = mpeg2_decode_stream(0);
        // The sink is cleared before the logs go out of scope at the end of the loop body.
        dvdsrc_set_picture_sink(nullptr, nullptr);

        EXPECT_GT(n_direct, 10);
        EXPECT_EQ(n_demuxed, n_direct);
        EXPECT_EQ(session_status, STATUS_END);
        EXPECT_EQ(demuxed.hashes, direct.hashes);
    }
    std::remove(tmp.c_str());
    ps_set_consumers(ps_decoder_consumers());
}

INSTANTIATE_TEST_SUITE_P(Discs, BaselineDiscs, ::testing::Values("ntsc", "lpcm", "lpcm96", "pal"));
