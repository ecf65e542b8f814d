// The clip editor on the generated discs, offscreen: controls found by name, boxes answered
// through the host services, previews compared with FFmpeg's pictures.

#include "clipeditor_fixture.h"

using namespace clipeditor_test;

namespace {

// ---- FFmpeg's pictures of the NTSC title, as the session delivers them ----

constexpr int kW = 720, kH = 480;

// One decoded picture as three separate planes in yuv420p layout: y holds w*h bytes, and u and v
// hold (w/2)*(h/2) bytes each.
struct Picture {
    std::vector<uint8_t> y, u, v;
};

// Decodes the first `count` pictures of a VOB of `w` x `h` pictures with FFmpeg's integer IDCT and
// interpolates the odd rows as the default field mode does.
std::vector<Picture> ffmpeg_pictures(const std::string &vob, int count, int w, int h)
{
    // FFmpeg is run single-threaded with a fixed IDCT and writes raw yuv420p to stdout.
    // Passthrough timing gives one output picture per decoded picture, with none duplicated or
    // dropped, so index n is the stream's n-th picture.
    const std::string command = "ffmpeg -v error -nostdin -threads 1 -flags2 fast -idct xvid -i '" + vob +
                                "' -map 0:v:0 -frames:v " + std::to_string(count) +
                                " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
    std::vector<Picture> pictures;
    const std::string raw = run_command(command).out;
    // For 720x480 the luma plane is 345600 bytes and each chroma plane is 86400, so one picture
    // takes 518400 bytes of the output.
    const size_t luma = size_t(w) * h, chroma = size_t(w / 2) * (h / 2);
    // Only whole pictures are cut from the output. A short tail is dropped, and empty output
    // yields an empty vector, which the callers' size assertions then catch.
    for (size_t at = 0; at + luma + 2 * chroma <= raw.size(); at += luma + 2 * chroma) {
        const uint8_t *b = reinterpret_cast<const uint8_t *>(raw.data()) + at;
        Picture pic;
        pic.y.assign(b, b + luma);
        pic.u.assign(b + luma, b + luma + chroma);
        pic.v.assign(b + luma + chroma, b + luma + 2 * chroma);
        // Each plane is passed with its width and half its row count: h/2 for luma, and h/4 for
        // the chroma planes, which have h/2 rows.
        interpolate_odd_lines(pic.y.data(), w, h / 2);
        interpolate_odd_lines(pic.u.data(), w / 2, h / 4);
        interpolate_odd_lines(pic.v.data(), w / 2, h / 4);
        pictures.push_back(std::move(pic));
    }
    return pictures;
}

// The NTSC VOB's (title 1 comes first).
std::vector<Picture> ffmpeg_pictures(int count)
{
    // The NTSC fixture at 720x480, through the general overload above.
    return ffmpeg_pictures(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"), count, kW, kH);
}

// The preview planes of a picture of `w` x `h` at the editor's preview size.
std::vector<std::vector<uint8_t>> scaled(Picture &pic, const TVortaVAD2IRIForm &e, int w = kW, int h = kH)
{
    // The geometry maps a source of w x h onto the editor's current output size, so the expected
    // planes have the same sizes as the editor's preview planes.
    const PreviewGeometry g = ComputePreviewGeometry(w, h, 1, e.model().outputSettings.videoWidth,
                                                     e.model().outputSettings.videoHeight);
    std::vector<std::vector<uint8_t>> planes{
        std::vector<uint8_t>(size_t(g.luma.dst_cols) * g.luma.dst_rows),
        std::vector<uint8_t>(size_t(g.chroma.dst_cols) * g.chroma.dst_rows),
        std::vector<uint8_t>(size_t(g.chroma.dst_cols) * g.chroma.dst_rows)};
    // The editor's own scaler is applied to FFmpeg's planes. A match therefore means the decode
    // agrees, not only that the scaling does.
    ScalePreviewPlanes({planes[0].data(), planes[1].data(), planes[2].data()},
                       DecodedFrame{pic.y.data(), pic.u.data(), pic.v.data(), 0, 0.0}, g);
    return planes;
}

// True only when all three preview planes equal the expected ones byte for byte.
bool same_planes(const std::vector<std::vector<uint8_t>> &want, const TVortaVAD2IRIForm &e)
{
    for (int i = 0; i < 3; ++i)
        if (e.previewPlane(i).size() != want[size_t(i)].size() || e.previewPlane(i) != want[size_t(i)])
            return false;
    return true;
}

// The image drawn is the converter's picture of those planes, top-down and opaque.
void expect_image_of_planes(const TVortaVAD2IRIForm &e)
{
    // The drawn image must have the output size and the RGB32 format before the pixels are
    // compared.
    const int w = e.model().outputSettings.videoWidth, h = e.model().outputSettings.videoHeight;
    const QImage &img = e.previewImage();
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h);
    ASSERT_EQ(img.format(), QImage::Format_RGB32);
    std::vector<uint8_t> y = e.previewPlane(0), u = e.previewPlane(1), v = e.previewPlane(2);
    uint8_t *rgb = nullptr;
    // The expected RGB picture comes from the preview converter applied to the editor's current
    // planes. The buffer it fills is released below.
    ASSERT_TRUE(frame_to_rgb32_preview(DecodedFrame{y.data(), u.data(), v.data(), 0, 0.0}, &rgb, w, h, 1));
    // Mismatching pixels are counted rather than asserted one by one, so a failure reports a
    // single total.
    int mismatches = 0;
    for (int r = 0; r < h; ++r) {
        // The converter's rows are read bottom-up: image row r is compared with converter row
        // h-1-r. With h = 240, row 0 matches converter row 239.
        const uint8_t *src = rgb + size_t(h - 1 - r) * w * 4;
        const uint8_t *dst = img.constScanLine(r);
        // The three colour bytes must be equal, and the image's fourth byte must be 0xFF, meaning
        // opaque.
        for (int x = 0; x < w; ++x)
            if (dst[4 * x] != src[4 * x] || dst[4 * x + 1] != src[4 * x + 1] ||
                dst[4 * x + 2] != src[4 * x + 2] || dst[4 * x + 3] != 0xFF)
                ++mismatches;
    }
    // Freed before the expectation, so a mismatch does not leak the buffer.
    preview_block_free(rgb);
    EXPECT_EQ(mismatches, 0);
}

// ---- Opening ----

TEST_F(ClipEditor, OpensTheNtscTitleWithItsChapters)
{
    // The editor is built and shown directly, not through open(), so its state before the open
    // step has run can be checked.
    editor = std::make_unique<TVortaVAD2IRIForm>(nullptr, 0, job(ntsc_ifo()));
    editor->show();
    EXPECT_FALSE(find<QWidget>("ControlPanel")->isEnabled());  // the open step waits for the event loop
    EXPECT_EQ(editor->size(), QSize(577, 542));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Quondrel"));
    EXPECT_FALSE(editor->windowFlags() & Qt::WindowCloseButtonHint);
    // Waits up to 20 seconds for the open step that the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->openStepDone(); }, 20000));

    EXPECT_TRUE(editor->sourceLoaded());
    EXPECT_TRUE(find<QWidget>("ControlPanel")->isEnabled());
    EXPECT_EQ(find<QLabel>("TotalTimeLabel")->text(), QStringLiteral("/ 00:00:10"));
    // The slider runs from 0 to 500 over the title's duration; the jumps below rely on that scale.
    EXPECT_EQ(find<QSlider>("TrackBar1")->maximum(), 500);
    EXPECT_EQ(find<QPushButton>("ConvertBtn")->text(), QStringLiteral("Convert !"));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Convert All", "Chapter #0 ", "Chapter #1 ", "Chapter #2 ",
                                                  "Chapter #3 "}));
    // "Convert All" ends on the second after the title's last picture (10.03 s: 11); each chapter
    // holds its cell (0-2.002, 2.002-4.004, 4.004-7.007 and 7.007-10.04 s), rounded outward.
    const uint32_t ranges[5][2] = {{0, 11}, {0, 3}, {2, 5}, {4, 8}, {7, 11}};
    // One "Convert All" entry plus the four chapters.
    ASSERT_EQ(editor->model().clips.count, 5);
    QListWidget *list = find<QListWidget>("ClipListBox");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(editor->model().clips[i].startSecond, ranges[i][0]);
        EXPECT_EQ(editor->model().clips[i].endSecond, ranges[i][1]);
        // After opening, only "Convert All" is checked, both in the model and in the list.
        EXPECT_EQ(editor->model().clips[i].checked, i == 0 ? 1 : 0);
        EXPECT_EQ(list->item(i)->checkState(), i == 0 ? Qt::Checked : Qt::Unchecked);
    }
    // The preview size is VideoShow's, in multiples of 16.
    const QSize area = find<QWidget>("VideoShow")->size();
    // Each preview dimension is the panel's size rounded down to a multiple of 16. A
    // 330-pixel-wide panel gives 320.
    EXPECT_EQ(editor->model().outputSettings.videoWidth, area.width() / 16 * 16);
    EXPECT_EQ(editor->model().outputSettings.videoHeight, area.height() / 16 * 16);
    EXPECT_GE(editor->model().outputSettings.videoWidth, 320);
    // A normal open raises no message box.
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(ClipEditor, PreviewIsFfmpegsPictureThroughTheScaler)
{
    // open() returns once the editor is up. Its planes are compared with FFmpeg's first 200
    // pictures, which cover the first 6.67 s at 29.97 pictures per second.
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    ASSERT_TRUE(e.sourceLoaded());
    std::vector<Picture> pictures = ffmpeg_pictures(200);
    ASSERT_EQ(pictures.size(), 200u);

    // After the open: the title's first picture.
    EXPECT_TRUE(same_planes(scaled(pictures[0], e), e));
    expect_image_of_planes(e);

    // The slider at 250 (t = 5.017 s) shows exactly one of FFmpeg's pictures within a second of t.
    find<QSlider>("TrackBar1")->setValue(250);
    // Lets the slider's change reach the editor before the checks.
    QApplication::processEvents();
    EXPECT_EQ(jump_text(), QStringLiteral("00:00:05"));
    // The slider value is a fraction of 500 of the duration. With a duration of about 10.03 s, 250
    // gives t of about 5.017 s.
    const double t = 250 * e.model().sourceSettings.duration * 0.002;
    // NTSC picture rate, 30000/1001, about 29.97 pictures per second.
    const double rate = 30000.0 / 1001;
    int matches = 0;
    // Every picture within a second of t is tried. For t = 5.017 that is n = 120 to 180. Exactly
    // one of them may match, so the preview is neither stale nor ambiguous.
    for (int n = static_cast<int>((t - 1) * rate); n <= static_cast<int>((t + 1) * rate) && n < 200; ++n)
        if (same_planes(scaled(pictures[size_t(n)], e), e))
            ++matches;
    EXPECT_EQ(matches, 1);
    expect_image_of_planes(e);

    // Repaints draw the last image; the area is not of one colour.
    const QImage grab = find<QWidget>("VideoShow")->grab().toImage();
    // Two points of the repainted panel must differ, which rules out an empty or single-colour
    // fill.
    EXPECT_NE(grab.pixel(grab.width() / 2, grab.height() / 2),
              grab.pixel(grab.width() / 4, grab.height() / 3));
}

// The rectangle of a grab that is not black: the picture without its bars.
QRect picture_box(const QImage &image)
{
    // Each pixel with a gray level above 24 is joined into the box. An all-dark grab leaves the
    // QRect empty.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 24)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Checks the preview's aspect and centring for three panel sizes on the same open editor.
TEST_F(ClipEditor, PreviewShowsThePictureAtFourByThreeInAnyPanel)
{
    // The NTSC title is a 4:3 picture.
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    ASSERT_TRUE(e.sourceLoaded());
    QWidget *view = find<QWidget>("VideoShow");
    // As opened; then wider and taller, as a window manager that resizes anyway would leave it.
    for (const QSize grow : {QSize(0, 0), QSize(420, 0), QSize(0, 360)}) {
        SCOPED_TRACE(grow.width() ? "wider" : grow.height() ? "taller" : "as opened");
        const QSize panel = view->size();
        // A fixed size is set so the layout has to take the new size.
        e.setFixedSize(e.size() + grow);
        QApplication::processEvents();
        if (!grow.isNull()) {
            // Without a larger panel the pass would only repeat the "as opened" case, so it stops
            // there.
            ASSERT_GT(view->width() + view->height(), panel.width() + panel.height());
        }
        const QImage grab = view->grab().toImage();
        const QRect now = picture_box(grab);
        ASSERT_FALSE(now.isEmpty());
        // Picture width over height must stay within 0.04 of 4:3, whatever the panel's own
        // proportions.
        EXPECT_NEAR(double(now.width()) / now.height(), 4.0 / 3.0, 0.04)
            << now.width() << "x" << now.height() << " in " << grab.width() << "x" << grab.height();
        // As large as fits, centred in the panel.
        EXPECT_TRUE(now.width() >= grab.width() - 2 || now.height() >= grab.height() - 2);
        EXPECT_NEAR(now.center().x(), grab.width() / 2, 2);
        EXPECT_NEAR(now.center().y(), grab.height() / 2, 2);
    }
}

// A title set authored at 16:9 is letterboxed at 16:9, not squeezed to 4:3.
TEST_F(ClipEditor, PreviewShowsASixteenByNineTitleAtSixteenByNine)
{
    // The 16:9 title set is a different fixture from the NTSC one.
    const std::string wide = fixture_path("lpcm/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(wide);
    TVortaVAD2IRIForm &e = open(job(wide));
    ASSERT_TRUE(e.sourceLoaded());
    const QImage grab = find<QWidget>("VideoShow")->grab().toImage();
    const QRect box = picture_box(grab);
    ASSERT_FALSE(box.isEmpty());
    // A 16:9 picture in this panel is wider than tall, so it must span the full width and be
    // centred vertically.
    EXPECT_NEAR(double(box.width()) / box.height(), 16.0 / 9.0, 0.05)
        << box.width() << "x" << box.height() << " in " << grab.width() << "x" << grab.height();
    EXPECT_GE(box.width(), grab.width() - 2);
    EXPECT_NEAR(box.center().y(), grab.height() / 2, 2);
}

// ---- Navigation ----

TEST_F(ClipEditor, JumpPrevAndNext)
{
    // Jump to, Enter, Next and Prev on the NTSC title, each checked by the slider, the time field
    // and the read position.
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    QSlider *slider = find<QSlider>("TrackBar1");

    // The position that the walk over the cells gives for 7 s is taken before the jump, so the
    // read position can be bounded by it.
    const int walked = e.TimeToPosition(7.0);
    set_time("JumpToTimeEdit", 0, 0, 7);
    find<QPushButton>("JumpToBtn")->click();
    // 7 s of a title of about 10.05 s on the 500 scale truncates to 348.
    EXPECT_EQ(slider->value(), 348);
    EXPECT_EQ(jump_text(), QStringLiteral("00:00:07"));  // a slider set by the jump does not seek again
    // Reading goes on from at or before the sector the walk over the cells gives for the time.
    const int position = e.model().currentPosition;
    EXPECT_LE(position, walked);
    const QImage shown = e.previewImage();

    // Past the title's end the jump changes nothing: the slider, the read position and the image
    // all stay as they were.
    set_time("JumpToTimeEdit", 0, 0, 11);  // beyond the title: nothing
    find<QPushButton>("JumpToBtn")->click();
    EXPECT_EQ(slider->value(), 348);
    EXPECT_EQ(e.model().currentPosition, position);
    EXPECT_EQ(e.previewImage(), shown);

    set_time("JumpToTimeEdit", 0, 0, 5);
    // Next advances the time field by one second, from 5 to 6. The slider follows as the truncated
    // 6*500/duration, which is 299 for a duration of 10.03.
    find<QPushButton>("NextBtn")->click();
    EXPECT_EQ(jump_text(), QStringLiteral("00:00:06"));
    EXPECT_EQ(slider->value(), static_cast<int>(6 * 500 / e.model().sourceSettings.duration));

    find<QPushButton>("PrevBtn")->click();
    EXPECT_EQ(jump_text(), QStringLiteral("00:00:05"));

    // Enter in the time field jumps.
    set_time("JumpToTimeEdit", 0, 0, 2);
    // Return is sent to the time field itself. The dialog must remain visible afterwards.
    QTest::keyClick(find<QTimeEdit>("JumpToTimeEdit"), Qt::Key_Return);
    EXPECT_EQ(slider->value(), static_cast<int>(2 * 500 / e.model().sourceSettings.duration));
    EXPECT_TRUE(e.isVisible());  // Enter is the field's, not the dialog's

    // From 0 s, Prev cannot go earlier: the time, the slider and the read position all stay at the
    // start.
    set_time("JumpToTimeEdit", 0, 0, 0);
    find<QPushButton>("JumpToBtn")->click();
    const int start = e.model().currentPosition;
    find<QPushButton>("PrevBtn")->click();
    EXPECT_EQ(jump_text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(e.model().currentPosition, start);
    EXPECT_TRUE(host.boxes().empty());
}

// The one picture of `pictures` the preview shows; -1 for none or more than one.
int shown_picture(const TVortaVAD2IRIForm &e, const std::vector<std::vector<std::vector<uint8_t>>> &planes)
{
    // found holds the first match. A second match returns -1 at once, so "ambiguous" and "none"
    // look the same to the caller.
    int found = -1;
    for (size_t n = 0; n < planes.size(); ++n) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = e.previewPlane(i) == planes[n][size_t(i)];
        if (same && found >= 0)
            return -1;
        if (same)
            found = static_cast<int>(n);
    }
    return found;
}

// A jump shows the picture of its time, the first whose time (k / rate) is not before it, within
// one picture: Jump to, Enter, Next and Prev on the NTSC title (cells on groups of pictures that
// start 2.002 s apart), and a double click on a chapter of a PAL title whose cells start at 1.8 and
// 4.2 s, which goes to the chapter's first picture.
TEST_F(ClipEditor, JumpsShowThePictureOfTheirTime)
{
    // The lambda reads editor when it is called, not when it is made. After the reopen below it
    // therefore scales for the PAL title's editor and output size.
    const auto scaled_all = [this](std::vector<Picture> &pictures, int w, int h) {
        std::vector<std::vector<std::vector<uint8_t>>> planes;
        for (Picture &p : pictures)
            planes.push_back(scaled(p, *editor, w, h));
        return planes;
    };
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    // 300 NTSC pictures cover about 10 s, past the latest time checked below, 7 s.
    std::vector<Picture> ntsc = ffmpeg_pictures(300);
    ASSERT_EQ(ntsc.size(), 300u);
    const auto ntscPlanes = scaled_all(ntsc, kW, kH);
    // Gives the first picture whose time k/rate is not before t. The 1e-9 keeps a product that
    // should be a whole number from being rounded up one picture by float error. At 29.97 pictures
    // per second, 2 s is 59.94, which gives 60; 7 s gives 210.
    const auto picture_at = [](double t, double rate) {
        return static_cast<int>(std::ceil(t * rate - 1e-9));
    };
    const double rate = 30000.0 / 1001;
    // The ASSERT inside the lambda ends only the lambda, so later jumps are still checked.
    const auto expect_shown = [&](const char *what, double t) {
        SCOPED_TRACE(what);
        const int n = shown_picture(e, ntscPlanes);
        ASSERT_GE(n, 0);
        // One picture of tolerance either way around the expected index.
        EXPECT_NEAR(n, picture_at(t, rate), 1);
    };

    set_time("JumpToTimeEdit", 0, 0, 2);
    find<QPushButton>("JumpToBtn")->click();
    expect_shown("Jump to 2 s", 2);
    set_time("JumpToTimeEdit", 0, 0, 5);
    QTest::keyClick(find<QTimeEdit>("JumpToTimeEdit"), Qt::Key_Return);
    expect_shown("Enter at 5 s", 5);
    find<QPushButton>("NextBtn")->click();
    expect_shown("Next to 6 s", 6);
    find<QPushButton>("NextBtn")->click();
    expect_shown("Next to 7 s", 7);
    // Two presses of Prev from 7 s go back to 5 s.
    find<QPushButton>("PrevBtn")->click();
    find<QPushButton>("PrevBtn")->click();
    expect_shown("Prev to 5 s", 5);
    EXPECT_TRUE(host.boxes().empty());
    // The NTSC editor is closed before the PAL title is opened in its place.
    close_editor();

    const std::string cells = fixture_path("cells/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(cells);
    open(job(cells));
    // 150 PAL pictures at 720x576 and 25 per second cover 6 s. Cells starting at 1.8 s and 4.2 s
    // begin at pictures 45 and 105.
    std::vector<Picture> pal = ffmpeg_pictures(fixture_path("cells/VIDEO_TS/VTS_01_1.VOB"), 150, 720, 576);
    ASSERT_EQ(pal.size(), 150u);
    const auto palPlanes = scaled_all(pal, 720, 576);
    // The PAL title's list is "Convert All" plus three chapters.
    ASSERT_EQ(editor->model().clips.count, 4);
    const struct {
        int line;
        int first;  // the chapter's first picture
        const char *time, *status;
    } chapters[] = {{2, 45, "00:00:01", "Clip: From 00:00:01 to 00:00:05"},
                    {3, 105, "00:00:04", "Clip: From 00:00:04 to 00:00:06"},
                    {1, 0, "00:00:00", "Clip: From 00:00:00 to 00:00:02"}};
    for (const auto &c : chapters) {
        SCOPED_TRACE(c.line);
        select_line(c.line);
        EXPECT_EQ(find<QLabel>("TotalStatusPanel")->text(), QString::fromLatin1(c.status));
        // Called directly as the double-click handler, after the selection above has set the clip.
        editor->ClipListBoxDblClick();
        EXPECT_EQ(jump_text(), QString::fromLatin1(c.time));
        const int n = shown_picture(*editor, palPlanes);
        ASSERT_GE(n, 0);
        EXPECT_NEAR(n, c.first, 1);
    }
    EXPECT_TRUE(host.boxes().empty());
}

// ---- Clips ----

TEST_F(ClipEditor, CreateClipRefusesBadRanges)
{
    // A refused range raises one ERROR box owned by the editor and leaves the five clips
    // unchanged. A valid range adds a new unchecked clip.
    open(job(ntsc_ifo()));
    struct Case {
        int s, e;
        const char *text;
    };
    // 60 to 30 s ends before it starts. 0 to 11 s ends past the title of about 10 s.
    const Case cases[] = {{60, 30, "Ending time of clip is earlier than beginning time of clip!"},
                          {0, 11, "Ending time is larger than total video play time!"}};
    for (const Case &c : cases) {
        // Cleared each pass, so exactly one box belongs to each case.
        host.clear();
        // The seconds are split into minutes and seconds for the field: 60 becomes 0:01:00.
        set_time("StartTimeEdit", 0, c.s / 60, c.s % 60);
        set_time("EndTimeEdit", 0, c.e / 60, c.e % 60);
        find<QPushButton>("CreateClipBtn")->click();
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].text, c.text);
        EXPECT_EQ(host.boxes()[0].caption, "ERROR");
        EXPECT_EQ(host.boxes()[0].owner, window_handle((editor.get())));
        EXPECT_EQ(editor->model().clips.count, 5);
    }
    host.clear();
    // A valid 3 to 5 s range is appended as a sixth, unchecked entry labelled with its times.
    set_time("StartTimeEdit", 0, 0, 3);
    set_time("EndTimeEdit", 0, 0, 5);
    find<QPushButton>("CreateClipBtn")->click();
    EXPECT_TRUE(host.boxes().empty());
    ASSERT_EQ(labels().size(), 6u);
    EXPECT_EQ(labels()[5], "00:00:03 - 00:00:05");
    EXPECT_EQ(find<QListWidget>("ClipListBox")->item(5)->checkState(), Qt::Unchecked);
    EXPECT_EQ(editor->model().clips[5].checked, 0);
}

TEST_F(ClipEditor, ClipEndingOnThePalTitlesEndIsOnNoCell)
{
    // The 6-second PAL title: a clip from 0 to exactly its end is refused with a range error, and
    // no clip is added.
    TVortaVAD2IRIForm &e = open(job(pal_ifo()));
    ASSERT_TRUE(e.sourceLoaded());
    EXPECT_EQ(find<QLabel>("TotalTimeLabel")->text(), QStringLiteral("/ 00:00:06"));
    set_time("StartTimeEdit", 0, 0, 0);
    set_time("EndTimeEdit", 0, 0, 6);
    find<QPushButton>("CreateClipBtn")->click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Invalid range of clip time!");
    EXPECT_EQ(host.boxes()[0].caption, "ERROR");
    EXPECT_EQ(e.model().clips.count, 4);
}

TEST_F(ClipEditor, DeleteSelectAndStatus)
{
    // Delete is enabled only while a line is selected, and the "Convert All" line cannot be
    // deleted.
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    QPushButton *del = find<QPushButton>("DelClipBtn");
    QListWidget *list = find<QListWidget>("ClipListBox");
    EXPECT_FALSE(del->isEnabled());

    select_line(0);
    EXPECT_TRUE(del->isEnabled());
    del->click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "Can't delete 'convert all' item!");
    EXPECT_EQ(host.boxes()[0].caption, "ERROR");
    EXPECT_EQ(e.model().clips.count, 5);

    select_line(2);
    // The status panel follows the selection and is empty when nothing is selected.
    EXPECT_EQ(find<QLabel>("TotalStatusPanel")->text(), QStringLiteral("Clip: From 00:00:02 to 00:00:05"));
    list->clearSelection();
    EXPECT_FALSE(del->isEnabled());
    EXPECT_EQ(find<QLabel>("TotalStatusPanel")->text(), QString());

    select_line(2);
    del->click();
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Convert All", "Chapter #0 ", "Chapter #2 ", "Chapter #3 "}));
    ASSERT_EQ(e.model().clips.count, 4);
    EXPECT_EQ(e.model().clips[2].startSecond, 4u);
    EXPECT_EQ(del->isEnabled(), !list->selectedItems().isEmpty());

    // A double click goes to the clip's start: chapter 3's first picture, at 7.007 s.
    select_line(3);
    e.ClipListBoxDblClick();
    EXPECT_EQ(jump_text(), QStringLiteral("00:00:07"));
    // 7.007 s on the 500 scale for this title truncates to 349, one more than the plain 7 s jump
    // gave.
    EXPECT_EQ(find<QSlider>("TrackBar1")->value(), 349);
}

TEST_F(ClipEditor, CheckedRangesAreDrawnAboveTheSlider)
{
    // Only chapter 3 stays checked, so it is the only range drawn above the slider.
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()));
    set_check(0, false);
    set_check(4, true);
    ASSERT_EQ(e.model().clips[0].checked, 0);
    ASSERT_EQ(e.model().clips[4].checked, 1);

    // Filling the list from code keeps every check mark as it is.
    std::vector<int> before;
    for (int i = 0; i < e.model().clips.count; ++i)
        before.push_back(e.model().clips[i].checked);
    // Refilling the list must neither reset nor re-read any check mark.
    e.FillClipList();
    for (int i = 0; i < e.model().clips.count; ++i)
        EXPECT_EQ(e.model().clips[i].checked, before[size_t(i)]) << i;

    QWidget *panel = find<QWidget>("GaugePanel");
    const QImage img = panel->grab().toImage();
    ASSERT_EQ(img.size(), panel->size());
    const int W = img.width(), H = img.height();
    // Chapter 3 (7.007 s to the end) is drawn by its whole seconds, 7 to the title's end.
    const double d = e.model().sourceSettings.duration;
    // The drawing starts at the x given by 7 s over the duration, inside a two-pixel margin. A
    // 404-pixel panel and a 10.03 s duration give x0 = 2 + 279 = 281, and x1 = 400.
    const int x0 = 2 + static_cast<int>((W - 4) * 7 / d), x1 = W - 4;
    ASSERT_GT(x1, x0);
    int inside = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // A pixel counts as part of a range when it has exactly this colour. Both a gap inside
            // the range and a stray pixel outside it fail.
            const bool range = QColor(img.pixel(x, y)) == QColor(128, 128, 255);
            const bool want = x >= x0 && x < x1 && y >= 2 && y < H - 1;
            if (want && !range)
                ++inside;
            if (!want && range)
                ++outside;
        }
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(ClipEditor, SavedClipsComeBackOnReopening)
{
    // The same job is opened twice. Its clips outlive the first editor and seed the second.
    _VOB_INFO *j = job(ntsc_ifo());
    open(j);
    set_check(0, false);
    set_check(2, true);
    set_time("StartTimeEdit", 0, 0, 3);
    set_time("EndTimeEdit", 0, 0, 5);
    find<QPushButton>("CreateClipBtn")->click();
    set_check(5, true);
    close_editor();
    // Closing stores all six clips, including the created one, on the job.
    ASSERT_NE(j->clips, nullptr);
    ASSERT_EQ(j->clips->count, 6);

    open(j);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Convert All", "Chapter #0 ", "Chapter #1 ", "Chapter #2 ",
                                                  "Chapter #3 ", "00:00:03 - 00:00:05"}));
    QListWidget *list = find<QListWidget>("ClipListBox");
    const bool checked[6] = {false, false, true, false, false, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list->item(i)->checkState() == Qt::Checked, checked[i]) << i;
}

// A copy of the NTSC title set in a temporary folder, for damaging.
fs::path copy_ntsc(const std::string &name, bool with_vob = true)
{
    // Any copy left by an earlier run is removed first, so each test starts from a fresh folder.
    const fs::path dir = fs::path(testing::TempDir()) / name / "VIDEO_TS";
    fs::remove_all(dir.parent_path());
    fs::create_directories(dir);
    // The IFO is copied, since it is rewritten here. The VOB is only linked, since it is never
    // changed.
    fs::copy_file(ntsc_ifo(), dir / "VTS_01_0.IFO");
    if (with_vob)
        fs::create_symlink(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"), dir / "VTS_01_1.VOB");
    return dir;
}

// Reads four bytes at the position as a big-endian unsigned value.
uint32_t be32(const std::vector<unsigned char> &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Reads two bytes at the position as a big-endian unsigned value.
uint16_t be16(const std::vector<unsigned char> &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

TEST_F(ClipEditor, TitleWithoutPlaybackTimeOpensAsSixSeconds)
{
    const fs::path dir = copy_ntsc("clipeditor_notime");
    const fs::path ifo = dir / "VTS_01_0.IFO";
    std::vector<unsigned char> b = read_file(ifo.string());
    ASSERT_GT(b.size(), 0x100u);
    // Every program chain's and every cell's playback time zeroed.
    const size_t pgcit = size_t(be32(b, 0xCC)) * 2048;
    ASSERT_LT(pgcit + 8, b.size());
    const int pgcs = be16(b, pgcit);
    for (int i = 0; i < pgcs; ++i) {
        // Each chain's position is its 32-bit offset within the table's entries of 8 bytes,
        // counted from the table's start.
        const size_t pgc = pgcit + be32(b, pgcit + 8 + 8 * size_t(i) + 4);
        // Bytes 4 to 7 of the chain are zeroed, then bytes 4 to 7 of each 24-byte entry of its
        // cell table.
        std::fill(b.begin() + long(pgc + 4), b.begin() + long(pgc + 8), 0);
        const int cells = b[pgc + 3];
        const size_t table = pgc + be16(b, pgc + 0xE8);
        for (int c = 0; c < cells; ++c)
            std::fill(b.begin() + long(table + 24 * size_t(c) + 4),
                      b.begin() + long(table + 24 * size_t(c) + 8), 0);
    }
    // The damaged copy replaces the IFO before the editor reads it.
    std::ofstream(ifo, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), long(b.size()));

    TVortaVAD2IRIForm &e = open(job(ifo.string()));
    ASSERT_TRUE(e.sourceLoaded());
    // With every time zeroed, the editor falls back to a 6-second duration and shows it.
    EXPECT_EQ(e.model().sourceSettings.duration, 6.0);
    EXPECT_EQ(find<QLabel>("TotalTimeLabel")->text(), QStringLiteral("/ 00:00:06"));
}

TEST_F(ClipEditor, MissingVobPartsLeaveAnEmptyEditorThatEscCloses)
{
    const fs::path dir = copy_ntsc("clipeditor_novob", false);
    TVortaVAD2IRIForm &e = open(job((dir / "VTS_01_0.IFO").string()));
    // Without its VOB the title raises exactly this one box, and every control stays disabled.
    ASSERT_EQ(host.texts(), std::vector<std::string>{"No corresponding vob file found."});
    EXPECT_FALSE(e.sourceLoaded());
    for (const char *name :
         {"PrevBtn", "NextBtn", "ConvertBtn", "JumpToBtn", "CreateClipBtn", "DelClipBtn", "SaveClipsBtn",
          "TrackBar1", "JumpToTimeEdit", "StartTimeEdit", "EndTimeEdit", "ClipListBox"})
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    // A repaint after the failure must not raise the box a second time.
    e.update();
    QApplication::processEvents();
    EXPECT_EQ(host.boxes().size(), 1u);
    // Even the empty editor can be closed with Esc.
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
}

TEST_F(ClipEditor, UnreadableIfoKeepsTheSavedClips)
{
    // Clips are saved first from an intact copy. The IFO is then broken and the same job reopened.
    const fs::path dir = copy_ntsc("clipeditor_badifo");
    _VOB_INFO *j = job((dir / "VTS_01_0.IFO").string());
    open(j);
    set_check(3, true);
    close_editor();
    ASSERT_NE(j->clips, nullptr);
    ASSERT_EQ(j->clips->count, 5);

    // The IFO is truncated to a short string, so it can no longer be read as a title set.
    std::ofstream(dir / "VTS_01_0.IFO", std::ios::binary | std::ios::trunc) << "DVDVIDEO-VTS";
    TVortaVAD2IRIForm &e = open(j);
    const std::string ifo = (dir / "VTS_01_0.IFO").string();
    // The box is message 15, a newline, then the IFO's path. The next check pins message 15's
    // text.
    ASSERT_EQ(host.texts(), std::vector<std::string>{std::string(lang_message(15)) + "\n" + ifo});
    EXPECT_EQ(host.texts()[0], "Failed to open IFO\n" + ifo);
    EXPECT_FALSE(e.sourceLoaded());
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
    editor.reset();
    ASSERT_NE(j->clips, nullptr);
    ASSERT_EQ(j->clips->count, 5);
    EXPECT_EQ((*j->clips)[3].checked, 1);
}

TEST_F(ClipEditor, ClosingIsRefusedWhileTheSourceOpens)
{
    // Both flags are set from inside the pump, while the source is still being opened.
    bool visible_after_close = false, visible_after_esc = false;
    // A VOB file opened by itself: the file scan pumps events while it counts the pictures.
    _VOB_INFO *j = job(fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"), true);
    ASSERT_NE(j, nullptr);
    ASSERT_EQ(j->isVobFile, 1);
    host.clear();
    // Runs while the scan pumps events. Neither Esc nor close may hide the editor then.
    host.during_pump = [&] {
        ASSERT_TRUE(editor->opening());
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        visible_after_esc = editor->isVisible();
        editor->close();
        visible_after_close = editor->isVisible();
    };
    open(j);
    // At least one pump is needed, or the two flags above would prove nothing.
    EXPECT_GT(host.pumps(), 0);
    EXPECT_TRUE(visible_after_esc);
    EXPECT_TRUE(visible_after_close);
    ASSERT_TRUE(editor->sourceLoaded());
    // Both titles of the file as one, with the file as its one cell.
    EXPECT_EQ(editor->model().sourceSettings.part_count, 1);
    ASSERT_EQ(title_table_get()->count, 1);
    EXPECT_EQ(editor->model().sourceSettings.duration, title_table_get()->titles[0].duration);
    // 14 s comes from the scan's count of the pictures, not from an IFO.
    EXPECT_NEAR(editor->model().sourceSettings.duration, 14.0, 0.1);  // the scan's count of the pictures
    EXPECT_EQ(labels(), (std::vector<std::string>{"Convert All", "Chapter #0 "}));
    EXPECT_FALSE(editor->previewImage().isNull());
    // Once the open has finished, the same close does hide the editor.
    editor->close();  // the window manager's close, once open
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(ClipEditor, ZeroPreviewSizeIsReportedOncePerOpening)
{
    // A 12x12 panel rounds down to 0x0 at multiples of 16.
    editor = std::make_unique<TVortaVAD2IRIForm>(nullptr, 0, job(ntsc_ifo()));
    editor->VideoShow->setFixedSize(12, 12);
    editor->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->openStepDone(); }, 20000));
    // Repeated repaints, redraws and a seek must leave a single box, whose text is message 17.
    for (int i = 0; i < 3; ++i) {
        editor->repaint();
        editor->ShowCurrentFrame();
        QApplication::processEvents();
    }
    find<QSlider>("TrackBar1")->setValue(100);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, lang_message(17));
    EXPECT_EQ(host.boxes()[0].caption, "Quondrel Error");
}

TEST_F(ClipEditor, HideMainWindowHidesTheOwnerUntilTheEditorCloses)
{
    QMainWindow main;
    main.show();
    // The main window is passed as the editor's owner.
    TVortaVAD2IRIForm &e = open(job(ntsc_ifo()), &main);
    // Each click of the check box hides or shows the owner.
    find<QCheckBox>("MainHideCheckBox")->click();
    QApplication::processEvents();
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(e.isVisible());
    find<QCheckBox>("MainHideCheckBox")->click();
    EXPECT_TRUE(main.isVisible());
    find<QCheckBox>("MainHideCheckBox")->click();
    EXPECT_FALSE(main.isVisible());
    // Closing the editor shows the owner again, even though the box was left checked.
    close_editor();
    EXPECT_TRUE(main.isVisible());
}

}  // namespace
