// The decoding session's mends (a second open, bad titles, audio that must not be dropped, sound
// alone after a seek), its sound against FFmpeg's decode, and subtitles burnt into the pictures.

#include "session_fixture.h"

using namespace session_test;

// ---- Mends ----

TEST_F(Session, OpeningAgainClosesTheSessionStillOpen)
{
    REQUIRE_DISC("ntsc");
    Opened a, b;
    open_disc(a, "ntsc", Choice{});
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(take_all(10).numbers.size(), 10u);
    Choice c;
    c.title = 1;
    open_disc(b, "ntsc", c);
    ASSERT_EQ(b.result, 1);
    // The new session starts from its own first picture with an empty queue.
    const Taken t = take_all(3);
    EXPECT_EQ(t.numbers, (std::vector<int>{0, 1, 2}));
}

TEST_F(Session, TitleAngleAndPartCountOutsideTheTableAreRefused)
{
    REQUIRE_DISC("ntsc");
    struct Case {
        const char *what;
        int title, angle, parts;
    };
    const Case cases[] = {
        {"title past the table", 2, 1, -1},
        {"negative title", -1, 1, -1},
        {"angle 2 of a one-angle title", 0, 2, -1},
        {"angle 16", 0, 16, -1},
        {"no parts", 0, 1, 0},
        {"21 parts", 0, 1, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A good session first: a refused open must not leave it (or anything of its own) open.
        Opened good;
        open_disc(good, "ntsc", Choice{});
        ASSERT_EQ(good.result, 1);
        host.clear();
        ui_forget_error_once();
        Opened o;
        Choice ch;
        ch.title = c.title;
        ch.angle = c.angle;
        open_disc(o, "ntsc", ch);
        if (c.parts >= 0) {
            o.s.part_count = c.parts;
            o.result = dvdsrc_open(&o.s);
        }
        EXPECT_EQ(o.result, 0);
        EXPECT_FALSE(dvdsrc_is_open());
        EXPECT_FALSE(dvdinput_is_open());
        EXPECT_EQ(mpeg2_dec.initialised, 0);
        EXPECT_EQ(dvdsrc_queue_count(), 0);
        EXPECT_EQ(host.texts().size(), 1u);
        DecodedFrame f;
        int w, h, n;
        const int16_t *pcm;
        EXPECT_EQ(dvdsrc_next_frame(&f, &w, &h, &pcm, &n), 0);
    }
}

TEST_F(Session, AudioQuestionNoLeavesNothingOpen)
{
    REQUIRE_DISC("ntsc");
    Opened o;
    source_settings_defaults(&o.s);
    host.answer({IDNO});
    Choice c;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);  // AC-3: no question
    EXPECT_TRUE(host.boxes().empty());
    // The same title with its track stored as DTS: the question, and No.
    o.s.audio_coding = AUDIO_CODING_DTS;
    EXPECT_EQ(dvdsrc_open(&o.s), 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Detect DVD Audio format is DTS. Do you want to Continue?");
    EXPECT_EQ(host.boxes()[0].caption, "Warning");
    EXPECT_FALSE(dvdsrc_is_open());
    EXPECT_FALSE(dvdinput_is_open());
    // In video-only mode nobody is asked.
    dvdsrc_set_stream_mode(STREAM_VIDEO_ONLY);
    EXPECT_EQ(dvdsrc_open(&o.s), 1);
    EXPECT_EQ(host.boxes().size(), 1u);
}

TEST_F(Session, DecodedAudioIsNeverDropped)
{
    FrameQueueConfig q;
    q.width = 16;
    q.height = 16;
    q.chroma_width = q.chroma_height = 8;
    dvdsrc_queue_configure(q);
    std::vector<int16_t> block(30000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(i);
    int64_t pushed = 0;
    for (int i = 0; i < 10; ++i) {
        dvdsrc_queue_audio(static_cast<int>(block.size() * 2), block.data());
        pushed += static_cast<int64_t>(block.size());
    }
    EXPECT_GT(pushed, kAudioBufferValues);
    EXPECT_EQ(dvdsrc_audio_count(), pushed);
    dvdsrc_queue_release();
}

TEST_F(Session, AudioOnlyHandsOutSamplesAndNoPictures)
{
    REQUIRE_DISC("pal");
    dvdsrc_set_stream_mode(STREAM_AUDIO_ONLY);
    Opened o;
    Choice c;
    c.rate = 2;
    open_disc(o, "pal", c);
    ASSERT_EQ(o.result, 1);
    DecodedFrame f;
    f.y = reinterpret_cast<uint8_t *>(&f);  // must stay as it was
    int w = 0, h = 0, n = 0;
    const int16_t *pcm = nullptr;
    int frames = 0;
    while (dvdsrc_next_frame(&f, &w, &h, &pcm, &n)) {
        EXPECT_EQ(n, 2 * 1764);
        EXPECT_EQ(w, 720);
        ++frames;
    }
    EXPECT_EQ(f.y, reinterpret_cast<uint8_t *>(&f));
    EXPECT_GE(frames, 140);
    EXPECT_LE(frames, 152);
}

// A conversion that writes no pictures switches an open session to sound alone and back; each switch
// is taken at the next seek, and neither the sound nor the pictures after it change.
TEST_F(Session, SwitchingToSoundAloneAtASeekKeepsTheSound)
{
    REQUIRE_DISC("pal");
    dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
    Opened o;
    Choice c;
    c.rate = 2;
    open_disc(o, "pal", c);
    ASSERT_EQ(o.result, 1);
    struct Read {
        int frames = 0, pictures = 0;
        std::vector<int16_t> pcm;
        std::vector<uint8_t> first;  // the first picture's luma
    };
    const auto read = [](int mode) {
        dvdsrc_set_stream_mode(mode);
        Read r;
        EXPECT_EQ(dvdsrc_seek(0), 1);
        for (int i = 0; i < 40; ++i) {
            DecodedFrame f;
            f.y = nullptr;
            int w = 0, h = 0, n = 0;
            const int16_t *pcm = nullptr;
            if (!dvdsrc_next_frame(&f, &w, &h, &pcm, &n))
                break;
            ++r.frames;
            r.pcm.insert(r.pcm.end(), pcm, pcm + n);
            if (f.y) {
                if (r.pictures++ == 0)
                    r.first.assign(f.y, f.y + w * h);
            }
        }
        return r;
    };
    const Read both = read(STREAM_VIDEO_AUDIO);
    const Read sound = read(STREAM_AUDIO_ONLY);
    const Read again = read(STREAM_VIDEO_AUDIO);
    ASSERT_EQ(both.frames, 40);
    EXPECT_EQ(both.pictures, 40);
    ASSERT_EQ(sound.frames, 40);
    EXPECT_EQ(sound.pictures, 0);
    ASSERT_EQ(sound.pcm.size(), both.pcm.size());
    EXPECT_TRUE(sound.pcm == both.pcm);
    ASSERT_EQ(again.frames, 40);
    EXPECT_EQ(again.pictures, 40);
    ASSERT_EQ(again.first.size(), both.first.size());
    EXPECT_TRUE(again.first == both.first);
    EXPECT_TRUE(again.pcm == both.pcm);
}

// ---- Sound against FFmpeg ----

namespace {

// Amplitude of the tone f in x (full scale 1.0).
double tone_amplitude(const std::vector<double> &x, double f, double rate = 44100.0)
{
    const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(p, 0.0)) / static_cast<double>(x.size());
}

std::vector<double> channel(const std::vector<int16_t> &pcm, int ch, size_t from, size_t count)
{
    std::vector<double> out;
    for (size_t i = from; i < from + count && 2 * i + 1 < pcm.size(); ++i)
        out.push_back(pcm[2 * i + ch] / 32768.0);
    return out;
}

size_t onset(const std::vector<int16_t> &pcm)
{
    for (size_t i = 0; 2 * i < pcm.size(); ++i)
        if (std::abs(pcm[2 * i]) > 1600)
            return i;
    return pcm.size() / 2;
}

// Best normalised correlation of a against b shifted by -range..range frames from `at`.
double best_correlation(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int64_t at, int range)
{
    double best = -1;
    const size_t n = std::min<size_t>(a.size() / 2, 2048);
    for (int lag = -range; lag <= range; ++lag) {
        const int64_t start = at + lag;
        if (start < 0 || static_cast<size_t>(start + n) * 2 > b.size())
            continue;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < 2 * n; ++i) {
            const double x = a[i], y = b[static_cast<size_t>(start) * 2 + i];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

struct TrackCase {
    const char *disc;
    int track;
    const char *map;  // FFmpeg's stream
    std::vector<double> tones;
    double lfe;  // a tone FFmpeg's downmix leaves out and ours keeps (0: none)
    double tolerance_db;
};
const TrackCase kTrackCases[] = {
    {"ntsc", 0, "0:a:0", {440, 660}, 0, 0.5},    // AC-3 2.0
    {"ntsc", 1, "0:a:1", {550, 770}, 0, 0.5},    // MP2
    {"lpcm", 0, "0:a:0", {1000, 1500}, 0, 0.5},  // LPCM 16-bit 48 kHz
    // AC-3 5.1: our fixed 3/2 mix levels are not FFmpeg's normalised downmix (and the surround
    // tones come out 3 dB below FFmpeg's, 1.8 dB below the nominal level).
    {"lpcm", 1, "0:a:1", {440, 660, 880, 1100, 1320}, 110, 3.5},
    {"lpcm96", 0, "0:a:0", {1000, 2500}, 0, 0.5},  // LPCM 24-bit 96 kHz
};
}  // namespace

class SessionTrack : public Session, public ::testing::WithParamInterface<int>
{
};

TEST_P(SessionTrack, SoundsAsFfmpegDecodesIt)
{
    {
        const TrackCase &c = kTrackCases[GetParam()];
        SCOPED_TRACE(std::string(c.disc) + " track " + std::to_string(c.track));
        REQUIRE_DISC(c.disc);
        const std::string vob = fixture_path(std::string(c.disc) + "/VIDEO_TS/VTS_01_1.VOB");
        const testfx::CommandResult ff =
            testfx::run_command(std::string("ffmpeg -v error -nostdin -i '") + vob + "' -map " + c.map +
                                " -ac 2 -ar 44100 -f s16le -");
        ASSERT_EQ(ff.status, 0);
        std::vector<int16_t> ref(ff.out.size() / 2);
        std::memcpy(ref.data(), ff.out.data(), ref.size() * 2);
        ASSERT_GT(ref.size(), 2u * 88200);

        // Gain 1.0 and the plain weighted mix: the default gain of 3.0 triples the
        // level (a -6 dBFS tone clips), and its surround matrix puts the surrounds on both sides.
        Opened o;
        Choice ch;
        ch.track = c.track;
        ch.rate = 3;
        ch.gain = 1.0;
        ch.surround = 0;
        open_disc(o, c.disc, ch);
        ASSERT_EQ(o.result, 1);
        const std::vector<DvdCell> cells = dvdsrc_title_cells();  // the end of the title closes
        const Taken t = take_all(100000, true);
        ASSERT_GT(t.pcm.size(), 2u * 88200);

        // Timing: both begin with the tone where the title's first picture is (the discs start
        // audio and video together); within one output frame.
        EXPECT_NEAR(static_cast<double>(onset(t.pcm)), static_cast<double>(onset(ref)), 1472.0);

        // Level and tones over one second from 0.5 s.
        for (int side = 0; side < 2; ++side) {
            const std::vector<double> ours = channel(t.pcm, side, 22050, 44100);
            const std::vector<double> theirs = channel(ref, side, 22050, 44100);
            for (double f : c.tones) {
                const double a = tone_amplitude(ours, f), b = tone_amplitude(theirs, f);
                if (b > 0.02) {
                    EXPECT_NEAR(20 * std::log10(a / b), 0.0, c.tolerance_db)
                        << "side " << side << " tone " << f;
                } else {
                    EXPECT_LT(a, 0.02) << "side " << side << " tone " << f;
                }
            }
            if (c.lfe > 0) {
                EXPECT_LT(tone_amplitude(theirs, c.lfe), 0.02);
                EXPECT_GT(tone_amplitude(ours, c.lfe), 0.05) << "the 3/2 mix keeps the LFE";
            }
        }

        // After a seek to the second chapter the sound starts with that chapter's first picture.
        size_t cell = 1;
        while (cell < cells.size() && cells[cell].chapter == cells[0].chapter)
            ++cell;
        ASSERT_LT(cell, cells.size());
        double start = 0;
        for (size_t i = 0; i < cell; ++i)
            start += cells[i].duration;
        open_disc(o, c.disc, ch);
        ASSERT_EQ(o.result, 1);
        ASSERT_EQ(dvdsrc_seek(cells[cell].first_sector), 1);
        const Taken after = take_all(3, true);
        ASSERT_EQ(after.numbers.size(), 3u);
        const int64_t at = std::llround(start * 44100.0) + static_cast<int64_t>(onset(ref));
        if (c.lfe == 0) {
            EXPECT_GT(best_correlation(after.pcm, ref, at, 60), 0.9) << "chapter at " << start << " s";
        } else {
            // The LFE in our mix keeps the waveforms apart: the first frames carry the steady
            // level of the left tone instead.
            const double first = tone_amplitude(channel(after.pcm, 0, 0, after.pcm.size() / 2), c.tones[0]);
            const double steady = tone_amplitude(channel(t.pcm, 0, 22050, 44100), c.tones[0]);
            EXPECT_NEAR(20 * std::log10(first / steady), 0.0, 1.0);
        }
        dvdsrc_close();
    }
}

// AC-3 2.0, MP2, LPCM 16-bit, AC-3 5.1, LPCM 24-bit 96 kHz.
INSTANTIATE_TEST_SUITE_P(Tracks, SessionTrack, ::testing::Range(0, 5));

// ---- Subtitles burnt in ----

namespace {

struct Caption {
    double start, end;  // seconds from the first picture, as given to spumux
    int x, y, w, h;
};

// The generated NTSC title 1's captions (tests/fixtures/README.md, ntsc/subs/captions.json).
const Caption kCaptions[] = {
    {1.000, 3.000, 240, 380, 240, 64},
    {4.000, 6.500, 80, 48, 240, 64},
    {7.500, 9.500, 400, 280, 240, 64},
};
constexpr int kMargin = 4;  // a little room around each caption area for the search

bool in_area(int col, int row)
{
    for (const Caption &c : kCaptions)
        if (col >= c.x - kMargin && col < c.x + c.w + kMargin && row >= c.y - kMargin &&
            row < c.y + c.h + kMargin)
            return true;
    return false;
}

struct SubRun {
    std::vector<uint64_t> outside;            // hash of every sample outside the areas
    std::vector<std::vector<uint8_t>> areas;  // luma of the three areas (with margins)
};

SubRun take_with_areas()
{
    SubRun r;
    DecodedFrame f;
    int w = 0, h = 0, n = 0;
    const int16_t *pcm = nullptr;
    std::string outside;
    while (dvdsrc_next_frame(&f, &w, &h, &pcm, &n)) {
        // Runs of samples outside the areas, gathered and hashed in one go.
        outside.clear();
        for (int row = 0; row < h; ++row) {
            int col = 0;
            while (col < w) {
                int end = col;
                while (end < w && !in_area(end, row))
                    ++end;
                outside.append(reinterpret_cast<const char *>(f.y) + row * w + col,
                               static_cast<size_t>(end - col));
                col = end;
                while (col < w && in_area(col, row))
                    ++col;
            }
        }
        for (int row = 0; row < h / 2; ++row)
            for (int col = 0; col < w / 2; ++col)
                if (!in_area(2 * col, 2 * row) && !in_area(2 * col + 1, 2 * row + 1)) {
                    outside.push_back(static_cast<char>(f.u[row * (w / 2) + col]));
                    outside.push_back(static_cast<char>(f.v[row * (w / 2) + col]));
                }
        std::vector<uint8_t> area;
        for (const Caption &c : kCaptions)
            for (int row = c.y - kMargin; row < c.y + c.h + kMargin; ++row)
                area.insert(area.end(), f.y + row * w + c.x - kMargin, f.y + row * w + c.x + c.w + kMargin);
        r.outside.push_back(std::hash<std::string>{}(outside));
        r.areas.push_back(std::move(area));
    }
    return r;
}

}  // namespace

TEST_F(Session, SubtitleIsBurntIntoThePicturesOfItsWindows)
{
    REQUIRE_DISC("ntsc");
    Choice c;
    c.rate = 3;  // every picture once
    Opened o;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);
    const SubRun plain = take_with_areas();
    c.subtitle = 1;
    open_disc(o, "ntsc", c);
    ASSERT_EQ(o.result, 1);
    ASSERT_GE(o.s.subpic_stream, 0);
    const SubRun burnt = take_with_areas();
    ASSERT_EQ(plain.outside.size(), burnt.outside.size());
    ASSERT_GT(plain.outside.size(), 290u);
    const double rate = 30000.0 / 1001.0;

    size_t offset = 0;
    for (size_t k = 0; k < std::size(kCaptions); ++k) {
        const Caption &cap = kCaptions[k];
        SCOPED_TRACE("caption " + std::to_string(k + 1));
        const int aw = cap.w + 2 * kMargin, ah = cap.h + 2 * kMargin;
        int first = -1, last = -1;
        for (size_t n = 0; n < plain.outside.size(); ++n) {
            int x0 = aw, x1 = -1, y0 = ah, y1 = -1;
            for (int row = 0; row < ah; ++row)
                for (int col = 0; col < aw; ++col) {
                    const size_t i = offset + static_cast<size_t>(row) * aw + col;
                    if (plain.areas[n][i] != burnt.areas[n][i]) {
                        x0 = std::min(x0, col);
                        x1 = std::max(x1, col);
                        y0 = std::min(y0, row);
                        y1 = std::max(y1, row);
                    }
                }
            if (x1 < 0)
                continue;
            if (first < 0)
                first = static_cast<int>(n);
            last = static_cast<int>(n);
            // The caption (a 2-pixel black frame around white text) fills its area, as FFmpeg's
            // overlay of the same stream does; the frame's top and bottom lines are line-end codes.
            EXPECT_EQ(x0, kMargin) << "picture " << n;
            EXPECT_EQ(x1, kMargin + cap.w - 1) << "picture " << n;
            EXPECT_EQ(y0, kMargin) << "picture " << n;
            EXPECT_EQ(y1, kMargin + cap.h - 1) << "picture " << n;
        }
        ASSERT_GE(first, 0) << "the caption was never drawn";
        // Every picture between the first and the last carries it.
        for (int n = first; n <= last; ++n)
            EXPECT_NE(plain.areas[n], burnt.areas[n]) << "picture " << n;
        // Within one picture of the first picture at or after the start and the last before the stop.
        EXPECT_NEAR(first, std::ceil(cap.start * rate), 1.0);
        EXPECT_NEAR(last, std::ceil(cap.end * rate) - 1, 1.0);
        offset += static_cast<size_t>(aw) * ah;
    }
    // Nothing outside the caption areas changes.
    for (size_t n = 0; n < plain.outside.size(); ++n)
        ASSERT_EQ(plain.outside[n], burnt.outside[n]) << "picture " << n;
}

TEST_F(Session, PicturesPilingUpGetSilenceThenOverflow)
{
    // Audio that never comes (a DTS track, say): at 49 queued pictures the queue gives them their
    // share of audio as silence; a picture arriving at 50 is refused with message 1 and status 100.
    FrameQueueConfig q;
    q.width = 32;
    q.height = 16;
    q.chroma_width = 16;
    q.chroma_height = 8;
    q.source_rate = 25.0;
    dvdsrc_queue_configure(q);
    std::vector<uint8_t> y(32 * 16, 100), u(16 * 8, 128), v(16 * 8, 128);
    uint8_t *const planes[3] = {y.data(), u.data(), v.data()};
    session_status = STATUS_OK;
    for (int n = 0; n < 49; ++n)
        dvdsrc_queue_picture(planes, n);
    EXPECT_EQ(dvdsrc_queue_count(), 49);
    EXPECT_EQ(dvdsrc_audio_count(), 0);
    dvdsrc_queue_picture(planes, 49);
    EXPECT_EQ(dvdsrc_queue_count(), 50);
    EXPECT_EQ(dvdsrc_audio_count(), 50 * 1764 * 2);
    EXPECT_TRUE(host.texts().empty());
    dvdsrc_queue_picture(planes, 50);
    EXPECT_EQ(dvdsrc_queue_count(), 50);
    EXPECT_EQ(session_status, STATUS_ERROR);
    ASSERT_EQ(host.texts().size(), 1u);
    EXPECT_EQ(host.texts()[0], lang_message(1));
    DecodedFrame f;
    ASSERT_EQ(dvdsrc_peek_frame(&f, nullptr, nullptr), 1);
    EXPECT_EQ(f.number, 0);
    EXPECT_EQ(f.y[0], 100);
    session_status = STATUS_OK;
    dvdsrc_queue_release();
}
