// The whole road, offscreen: a disc title added as the main window adds it (the wizard answering
// OK on the AVI profile), the real clip editor converting it with the real engine into a temporary
// output folder, and FFmpeg's own tools reading back what was written.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/clipeditor.h"
#include "app/wizard/outputform.h"
#include "convert/convopt.h"
#include "convert/engine.h"
#include "convert/profiles.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/disc/rawdisc.h"
#include "platform/scsi.h"
#include "dvdsource/session.h"
#include "support/read_only_folder.h"
#include "window_fixture.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

// What ffprobe says of a file, as "section.key" -> value ("format.duration", "video.codec_name").
struct Probe {
    int status = -1;
    int streams = 0;
    std::map<std::string, std::string> v;
    std::string operator[](const std::string &key) const
    {
        const auto it = v.find(key);
        return it == v.end() ? std::string() : it->second;
    }
};

Probe probe(const std::string &path)
{
    const testfx::CommandResult r = testfx::run_command(
        "ffprobe -v error -show_entries "
        "stream=codec_type,codec_name,codec_tag_string,width,height,r_frame_rate,display_aspect_ratio,"
        "sample_rate,channels:format=format_name,duration -of flat " +
        testfx::shell_quote(path));
    Probe p;
    p.status = r.status;
    std::map<std::string, std::string> raw;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        raw[line.substr(0, eq)] = value;
    }
    // Streams keyed by their type, so that the checks do not lean on the container's order.
    for (int i = 0;; ++i) {
        const std::string prefix = "streams.stream." + std::to_string(i) + ".";
        const auto type = raw.find(prefix + "codec_type");
        if (type == raw.end())
            break;
        ++p.streams;
        for (const auto &[key, value] : raw)
            if (key.rfind(prefix, 0) == 0)
                p.v[type->second + "." + key.substr(prefix.size())] = value;
    }
    for (const auto &[key, value] : raw)
        if (key.rfind("format.", 0) == 0)
            p.v[key] = value;
    return p;
}

// The picture of an AVI profile's output: its height (720 wide) and rate.
struct AviPicture {
    const char *height, *rate;
};
// A new job's, which keeps its title's norm: the NTSC titles' at 29.97, the PAL title's at 25.
constexpr AviPicture kNtscAvi{"480", "30000/1001"}, kPalAvi{"576", "25/1"};

// Both checks of a finished file: ffprobe reads an AVI of the AVI profile's codecs at the job's
// frame size and rate, showing the title's display aspect, 44100 Hz stereo, lasting between `min`
// and `max` seconds; and FFmpeg decodes every packet of it without an error.
void expect_finished_avi(const std::string &path, double min, double max, AviPicture picture = kNtscAvi,
                         const char *aspect = "4:3")
{
    SCOPED_TRACE(path);
    ASSERT_TRUE(testfx::is_file(path));
    const Probe p = probe(path);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.streams, 2);
    EXPECT_EQ(p["format.format_name"], "avi");
    EXPECT_EQ(p["video.codec_name"], "msmpeg4v3");
    EXPECT_EQ(p["video.codec_tag_string"], "MP43");
    EXPECT_EQ(p["video.width"], "720");
    EXPECT_EQ(p["video.height"], picture.height);
    EXPECT_EQ(p["video.r_frame_rate"], picture.rate);
    EXPECT_EQ(p["video.display_aspect_ratio"], aspect);
    EXPECT_EQ(p["audio.codec_name"], "mp3");
    EXPECT_EQ(p["audio.sample_rate"], "44100");
    EXPECT_EQ(p["audio.channels"], "2");
    const double duration = std::atof(p["format.duration"].c_str());
    EXPECT_GE(duration, min) << p["format.duration"];
    EXPECT_LE(duration, max) << p["format.duration"];
    EXPECT_EQ(
        testfx::run_command("ffmpeg -v error -nostdin -xerror -i " + testfx::shell_quote(path) + " -f null -")
            .status,
        0);
}

// Calls `step` every few milliseconds with the editor the main window waits in (null while none
// is open), so that a test can act inside the editor's own modal loop.
class EditorDriver
{
public:
    explicit EditorDriver(std::function<void(TVortaVAD2IRIForm *)> step) : step_(std::move(step))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *e = qobject_cast<TVortaVAD2IRIForm *>(QApplication::activeModalWidget());
            if (e != shown_) {
                shown_ = e;
                since_.start();
            }
            // An editor nobody can close any more fails the test with what it shows, instead of
            // waiting for the test run's time-out.
            if (e && since_.elapsed() > 120000) {
                ADD_FAILURE() << "the editor stayed open: caption \"" << e->ConvertBtn->text().toStdString()
                              << "\", running " << e->running() << ", worker "
                              << e->engine().control().running() << ", source " << e->sourceLoaded()
                              << ", opened " << e->openStepDone();
                e->done(QDialog::Rejected);
                return;
            }
            step_(e);
        });
        timer_.start(5);
    }

private:
    std::function<void(TVortaVAD2IRIForm *)> step_;
    QTimer timer_;
    TVortaVAD2IRIForm *shown_ = nullptr;
    QElapsedTimer since_;
};

// An editor's run as the user sees it: the captions and the gauge once it has ended.
struct RunSeen {
    QString captionWhileRunning, captionAfter, capacityAfter;
    int gaugeValue = -1, gaugeMax = -1;
    bool ended = false;
};

bool run_has_ended(TVortaVAD2IRIForm *e)
{
    return !e->running() && !e->engine().control().running() &&
           e->ConvertBtn->text() == QStringLiteral("Convert");
}

void record_end(TVortaVAD2IRIForm *e, RunSeen &seen)
{
    seen.captionAfter = e->ConvertBtn->text();
    seen.capacityAfter = e->CapacityText->text();
    seen.gaugeValue = e->MainGauge->value();
    seen.gaugeMax = e->MainGauge->maximum();
    seen.ended = true;
}

// Presses Convert once the editor has opened the title, records the run's end, then closes the
// editor with Save once it takes the button again (a run that read to the title's end opens the
// title again first).
std::function<void(TVortaVAD2IRIForm *)> convert_then_save(RunSeen &seen)
{
    return [&seen, pressed = false](TVortaVAD2IRIForm *e) mutable {
        if (!e || !e->openStepDone())
            return;
        if (!pressed) {
            pressed = true;
            e->ConvertBtn->click();
            return;
        }
        if (!seen.ended && run_has_ended(e))
            record_end(e, seen);
        if (seen.ended && e->SaveClipsBtn->isEnabled())
            e->SaveClipsBtn->click();
    };
}

class WholeRoad : public MainWindow
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        REQUIRE_FIXTURE(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"));
        REQUIRE_FIXTURE(fx("pal/VIDEO_TS/VTS_01_0.IFO"));
        // The discs are mounted read-only: outputs go to the default output folder.
        drives.mounts = {{fx("ntsc"), "/dev/sr0", "udf"}, {fx("pal"), "/dev/sr1", "udf"}};
        windows.wizard = [](_VOB_INFO *, const QString &) { return true; };
        windows.clip_editor = [this](int batch, _VOB_INFO *j) {
            ++editors;
            return real.run_clip_editor(form.get(), batch, j);
        };
        open();
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        dvdsrc_close();
        title_table_reset();
    }

    // Adds a disc title as Open does; the job converts to the AVI profile in the default folder
    // (`file` is the name it has once the wizard has answered).
    _VOB_INFO *add_title(const char *disc, const char *file = "VTS_01_0.avi")
    {
        QTreeWidgetItem *r = add(fx(std::string(disc) + "/VIDEO_TS/VTS_01_0.IFO"));
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
        EXPECT_EQ(j->options.profileName, "AVI - Audio-Video Interleaved");
        EXPECT_EQ(j->options.outputFileName, movies + "/" + file);
        return j;
    }

    WindowFactory real;  // the program's own windows
    int editors = 0;
};

TEST_F(WholeRoad, ClipAndConvertTheNtscTitleThenConvertAgain)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    const std::string out = j->options.outputFileName;
    RunSeen first, second;
    int presses = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        RunSeen &seen = presses == 1 ? first : second;
        if (presses == 0 || (presses == 1 && first.ended)) {
            if (presses == 1) {
                // The second run must write the file anew.
                std::remove(out.c_str());
            }
            ++presses;
            e->ConvertBtn->click();
            return;
        }
        if (seen.ended)
            return;
        if (e->running() && seen.captionWhileRunning.isEmpty())
            seen.captionWhileRunning = e->ConvertBtn->text();
        if (!run_has_ended(e))
            return;
        record_end(e, seen);
        if (presses == 1) {
            // What the first run left, before the second one overwrites it.
            expect_finished_avi(out, 9.5, 10.5);
            return;
        }
        e->SaveClipsBtn->click();
    });
    find<QToolButton>("ClipBtn")->click();  // returns when the editor has closed

    EXPECT_EQ(editors, 1);
    for (RunSeen *seen : {&first, &second}) {
        SCOPED_TRACE(seen == &first ? "first run" : "second run");
        ASSERT_TRUE(seen->ended);
        EXPECT_EQ(seen->captionWhileRunning, QStringLiteral("&Stop"));
        EXPECT_EQ(seen->captionAfter, QStringLiteral("Convert"));
        EXPECT_EQ(seen->capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_EQ(seen->gaugeMax, 300);  // 10 s at 29.97 pictures a second, the NTSC title's own rate
        EXPECT_EQ(seen->gaugeValue, seen->gaugeMax);
    }
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    expect_finished_avi(out, 9.5, 10.5);
}

TEST_F(WholeRoad, StopPressedPastFrameHundredLeavesAFinishedFile)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    RunSeen seen;
    bool started = false, stopped = false;
    int stoppedAt = -1;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone() || seen.ended)
            return;
        if (!started) {
            started = true;
            e->ConvertBtn->click();
            return;
        }
        if (!stopped && e->running() && e->MainGauge->value() > 100) {
            stopped = true;
            stoppedAt = e->MainGauge->value();
            seen.captionWhileRunning = e->ConvertBtn->text();
            e->ConvertBtn->click();
            return;
        }
        if (stopped && run_has_ended(e)) {
            record_end(e, seen);
            e->SaveClipsBtn->click();
        }
    });
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(seen.ended);
    EXPECT_GT(stoppedAt, 100);
    EXPECT_EQ(seen.captionWhileRunning, QStringLiteral("&Stop"));
    EXPECT_EQ(seen.captionAfter, QStringLiteral("Convert"));
    EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_LT(seen.gaugeValue, seen.gaugeMax);
    EXPECT_TRUE(services.boxes.empty());
    expect_finished_avi(j->options.outputFileName, 3.0, 8.0);
}

TEST_F(WholeRoad, ARunThatReadsToTheTitlesEndLeavesTheEditorReadyForAnother)
{
    // 30 pictures a second from the 6 s PAL title: the run asks for more pictures than the title
    // has, and the session ends with it.
    windows.wizard = [](_VOB_INFO *job, const QString &) {
        job->sourceSettings.target_rate_index = 4;
        convopt_set_frame_rate(&job->options, "30");
        return true;
    };
    _VOB_INFO *j = add_title("pal");
    ASSERT_NE(j, nullptr);
    const std::string out = j->options.outputFileName;
    RunSeen first, second;
    bool readyAgain = false, readyAfterSecond = false, finished = false;
    QElapsedTimer sinceEnd;
    int presses = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone() || finished)
            return;
        if (presses == 0) {
            ++presses;
            e->ConvertBtn->click();
            return;
        }
        RunSeen &seen = presses == 1 ? first : second;
        if (!seen.ended) {
            if (run_has_ended(e)) {
                record_end(e, seen);
                sinceEnd.start();
            }
            return;
        }
        // After each run the editor must come back by itself: pictures, slider, Convert, Save.
        const bool ready = e->sourceLoaded() && e->ConvertBtn->isEnabled() && e->TrackBar1->isEnabled() &&
                           e->SaveClipsBtn->isEnabled();
        if (ready && presses == 1) {
            readyAgain = true;
            std::remove(out.c_str());
            ++presses;
            e->ConvertBtn->click();
        } else if (ready) {
            readyAfterSecond = finished = true;
            e->SaveClipsBtn->click();
        } else if (sinceEnd.elapsed() > 10000) {
            finished = true;
            e->reject();  // Esc: nothing else is left to press
        }
    });
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(first.ended);
    EXPECT_EQ(first.capacityAfter, QStringLiteral("Convert complete"));
    // The title ran out before the count of 180 (a frame short: nothing worth a notice), and the
    // bar ends full all the same.
    EXPECT_LT(first.gaugeValue, 180);
    EXPECT_EQ(first.gaugeValue, first.gaugeMax);
    ASSERT_TRUE(readyAgain) << "the editor stays disabled after a run to the title's end";
    ASSERT_TRUE(second.ended);
    EXPECT_TRUE(readyAfterSecond);
    EXPECT_EQ(second.captionAfter, QStringLiteral("Convert"));
    EXPECT_EQ(second.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_EQ(second.gaugeValue, first.gaugeValue);
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    expect_finished_avi(out, 5.5, 6.5, {"576", "30/1"});
}

// Outputs that cannot be written, each with the reason the system gives: the run fails, the
// editor's status line says why instead of "Convert complete", one box captioned "ERROR" names the
// file and the reason, and no file is left.
TEST_F(WholeRoad, AnUnwritableOutputGivesTheEditorsBoxWithTheReason)
{
    ReadOnlyFolder readOnly(tmp / "readonly");
    ASSERT_TRUE(readOnly.mounted()) << readOnly.why();
    std::ofstream(tmp / "plainfile") << "not a folder";
    const struct {
        std::string output;
        const char *reason;
    } cases[] = {
        {tmp / "readonly/VTS_01_0.avi", "Read-only file system"},
        {tmp / "plainfile/VTS_01_0.avi", "Not a directory"},
        {tmp / "missing/VTS_01_0.avi", "No such file or directory"},
    };
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        services.boxes.clear();
        j->options.outputFileName = c.output;
        RunSeen seen;
        EditorDriver driver(convert_then_save(seen));
        find<QToolButton>("ClipBtn")->click();

        ASSERT_TRUE(seen.ended);
        EXPECT_EQ(seen.captionAfter, QStringLiteral("Convert"));
        EXPECT_NE(seen.capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_TRUE(seen.capacityAfter.contains(QString::fromStdString(c.output)))
            << seen.capacityAfter.toStdString();
        EXPECT_NE(j->options.errorCode, 0);
        // The gauge is at rest again, not left busy.
        EXPECT_EQ(seen.gaugeMax, 100);
        EXPECT_EQ(seen.gaugeValue, 0);
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].caption, "ERROR");
        EXPECT_NE(services.boxes[0].text.find(c.output), std::string::npos) << services.boxes[0].text;
        EXPECT_NE(services.boxes[0].text.find(c.reason), std::string::npos) << services.boxes[0].text;
        EXPECT_FALSE(testfx::is_file(c.output));
    }
    EXPECT_EQ(editors, 3);
}

// Two discs whose title sets have one name, added with their default output names, write two
// files; a name typed to be the same file again stops the batch before it starts.
TEST_F(WholeRoad, TwoDiscsAddedWithDefaultNamesGetTwoNames)
{
    _VOB_INFO *ntsc = add_title("ntsc");
    _VOB_INFO *pal = add_title("pal", "VTS_01_0-2.avi");
    ASSERT_NE(ntsc, nullptr);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(text(0, 3), QStringLiteral("VTS_01_0.avi"));
    EXPECT_EQ(text(1, 3), QStringLiteral("VTS_01_0-2.avi"));

    select({1});
    windows.save_names = {QString::fromStdString(movies + "/sub/../VTS_01_0.avi")};
    action("OutputFileMenuItem")->trigger();
    ASSERT_EQ(pal->options.outputFileName, movies + "/sub/../VTS_01_0.avi");
    find<QToolButton>("ConvertWizBtn")->click();
    EXPECT_EQ(editors, 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    const std::string &t = services.boxes[0].text;
    EXPECT_NE(t.find(movies + "/VTS_01_0.avi"), std::string::npos) << t;
    EXPECT_NE(t.find("Job 1: VTS_01_0.IFO (" + fx("ntsc") + ")"), std::string::npos) << t;
    EXPECT_NE(t.find("Job 2: VTS_01_0.IFO (" + fx("pal") + ")"), std::string::npos) << t;
}

// Each new job's session starts at its title's own rate (the NTSC titles at 29.97, the PAL one at
// 25), its output keeps the title's norm, and each output shows its title's display aspect: the
// 16:9 disc's as 16:9, the PAL title's as 4:3.
TEST_F(WholeRoad, NewJobsKeepTheirTitlesRateAndShape)
{
    REQUIRE_FIXTURE(fx("lpcm/VIDEO_TS/VTS_01_0.IFO"));
    drives.mounts.push_back({fx("lpcm"), "/dev/sr2", "udf"});
    _VOB_INFO *wide = add_title("lpcm");
    windows.wizard = [this](_VOB_INFO *job, const QString &) {
        job->options.outputFileName = movies + "/pal.avi";
        return true;
    };
    _VOB_INFO *pal = add_title("pal", "pal.avi");
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(wide->sourceSettings.target_rate_index, 3);
    EXPECT_EQ(pal->sourceSettings.target_rate_index, 2);
    EditorDriver driver([](TVortaVAD2IRIForm *) {});  // fails the test should an editor stay open
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    expect_finished_avi(wide->options.outputFileName, 5.5, 6.5, kNtscAvi, "16:9");
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi, "4:3");
}

// An earlier run's film on disk: a second disc opened later (the first one's row deleted) gets a
// default name of its own, and converting it leaves the first file as it was.
TEST_F(WholeRoad, ADefaultNameNeverReplacesAFileOnDisk)
{
    _VOB_INFO *first = add_title("ntsc");
    ASSERT_NE(first, nullptr);
    const std::string film = first->options.outputFileName;
    EditorDriver driver([](TVortaVAD2IRIForm *) {});
    find<QToolButton>("ConvertWizBtn")->click();
    ASSERT_EQ(first->options.errorCode, 0);
    const std::vector<uint8_t> before = testfx::read_file(film);
    ASSERT_GT(before.size(), 100000u);
    select({0});
    action("DeleteMenuItem")->trigger();
    ASSERT_EQ(list()->topLevelItemCount(), 0);

    _VOB_INFO *second = add_title("pal", "VTS_01_0-2.avi");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text(0, 3), QStringLiteral("VTS_01_0-2.avi"));
    services.boxes.clear();
    find<QToolButton>("ConvertWizBtn")->click();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    expect_finished_avi(second->options.outputFileName, 5.5, 6.5, kPalAvi);
    const std::vector<uint8_t> after = testfx::read_file(film);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before);
}

// Properties on a job whose editor has already listed title 1, choosing title 2 (4 s, chapters at 0
// and 2 s) in the wizard: the row shows the new length, the editor lists the new title's chapters,
// and a chapter of it converts to its clip's length (title 1 has no chapter there).
TEST_F(WholeRoad, AnotherTitleChosenInTheWizardIsWhatTheEditorOpens)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(text(0, 2), QStringLiteral("00:00:10"));
    QStringList firstClips, secondClips;
    bool converted = false;
    RunSeen seen;
    auto clip_texts = [](TVortaVAD2IRIForm *e) {
        QStringList t;
        for (int i = 0; i < e->ClipListBox->count(); ++i)
            t << e->ClipListBox->item(i)->text();
        return t;
    };
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        if (firstClips.isEmpty()) {
            // The first open keeps title 1's clips in the job.
            firstClips = clip_texts(e);
            e->SaveClipsBtn->click();
            return;
        }
        if (secondClips.isEmpty()) {
            secondClips = clip_texts(e);
            // The second chapter of the new title, alone.
            ASSERT_EQ(e->ClipListBox->count(), 3);
            e->ClipListBox->item(0)->setCheckState(Qt::Unchecked);
            e->ClipListBox->item(2)->setCheckState(Qt::Checked);
            e->ConvertBtn->click();
            converted = true;
            return;
        }
        // The chapter runs to the title's end: the editor opens the title again before it takes
        // the button.
        if (converted && !seen.ended && run_has_ended(e))
            record_end(e, seen);
        if (seen.ended && e->SaveClipsBtn->isEnabled())
            e->SaveClipsBtn->click();
    });
    find<QToolButton>("ClipBtn")->click();
    ASSERT_EQ(firstClips.size(), 5) << firstClips.join(", ").toStdString();
    ASSERT_NE(j->clips, nullptr);

    // The program's own wizard, title 2 chosen and Finish pressed.
    windows.wizard = [this](_VOB_INFO *job, const QString &) {
        TVortaISOOutputOptionForm wizard(form.get(), job);
        auto *segments = wizard.findChild<QComboBox *>(QStringLiteral("SegmentComboBox"));
        EXPECT_NE(segments, nullptr);
        if (!segments || segments->count() != 2)
            return false;
        segments->setCurrentIndex(1);
        emit segments->activated(1);
        wizard.findChild<QPushButton *>(QStringLiteral("FinishBtn"))->click();
        return wizard.result() == QDialog::Accepted;
    };
    select({0});
    action("PropertiesMenuItem")->trigger();
    EXPECT_EQ(j->sourceSettings.title_index, 1);
    EXPECT_EQ(text(0, 2), QStringLiteral("00:00:04"));
    EXPECT_EQ(j->clips, nullptr);

    find<QToolButton>("ClipBtn")->click();
    EXPECT_EQ(secondClips, (QStringList{"Convert All", "Chapter #0 ", "Chapter #1 "}));
    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    // Chapter #1 of title 2 is its cell, the title's last 60 pictures from 2.002 s on: 2 s.
    expect_finished_avi(j->options.outputFileName, 1.9, 2.2);
}

// A run that fails once it has started (a clip past the title's end, as clips kept for another
// title were): the editor says why and its gauge is at rest again, not left busy.
TEST_F(WholeRoad, ARunThatFailsLeavesTheGaugeAtRest)
{
    _VOB_INFO *j = add_title("ntsc");
    ASSERT_NE(j, nullptr);
    RunSeen seen;
    bool saved = false, pressed = false;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || !e->openStepDone())
            return;
        if (!saved) {
            saved = true;
            e->SaveClipsBtn->click();  // the job keeps title 1's clips
            return;
        }
        if (!pressed) {
            pressed = true;
            e->ClipListBox->item(0)->setCheckState(Qt::Unchecked);
            e->ClipListBox->item(4)->setCheckState(Qt::Checked);  // Chapter #3: 7 s on
            e->ConvertBtn->click();
            return;
        }
        if (!seen.ended && run_has_ended(e))
            record_end(e, seen);
        // Save is enabled again only once the editor has taken in the run's last report.
        if (seen.ended && e->SaveClipsBtn->isEnabled())
            e->SaveClipsBtn->click();
    });
    find<QToolButton>("ClipBtn")->click();
    ASSERT_TRUE(saved);
    // The 4 s title 2 behind the kept clips, as an older job record could hold it.
    j->sourceSettings.title_index = 1;
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(seen.ended);
    EXPECT_NE(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_NE(j->options.errorCode, 0);
    EXPECT_FALSE(services.boxes.empty());
    EXPECT_EQ(seen.gaugeMax, 100);
    EXPECT_EQ(seen.gaugeValue, 0);
}

class WholeRoadBatch : public WholeRoad
{
protected:
    // The NTSC and PAL jobs, each with its own file in the default folder.
    void add_both()
    {
        ntsc = add_title("ntsc");
        // Both discs call their title set VTS_01: the user names the second file in the wizard.
        windows.wizard = [this](_VOB_INFO *job, const QString &) {
            job->options.outputFileName = movies + "/pal.avi";
            return true;
        };
        pal = add_title("pal", "pal.avi");
        ASSERT_NE(ntsc, nullptr);
        ASSERT_NE(pal, nullptr);
    }
    _VOB_INFO *ntsc = nullptr, *pal = nullptr;
};

TEST_F(WholeRoadBatch, ConvertAllCheckedConvertsBothAndSaysSoOnce)
{
    add_both();
    int seenOpen = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (e && e->openStepDone() && seenOpen < editors)
            seenOpen = editors;  // nothing to press: a batch editor converts and closes by itself
    });
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    EXPECT_EQ(seenOpen, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(ntsc->options.errorCode, 0);
    EXPECT_EQ(pal->options.errorCode, 0);
    expect_finished_avi(ntsc->options.outputFileName, 9.5, 10.5);
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi);
}

// A job whose output folder cannot be written fails; the batch goes on with the next job and ends
// with one box that names the failed job and why, in place of "Converting Done!".
TEST_F(WholeRoadBatch, AFailedJobIsNamedInTheBoxTheBatchEndsWith)
{
    ReadOnlyFolder readOnly(tmp / "readonly");
    ASSERT_TRUE(readOnly.mounted()) << readOnly.why();
    ntsc = add_title("ntsc");
    ASSERT_NE(ntsc, nullptr);
    const std::string failing = tmp / "readonly/VTS_01_0.avi";
    ntsc->options.outputFileName = failing;
    pal = add_title("pal");  // the default name is free again
    ASSERT_NE(pal, nullptr);
    EditorDriver driver([](TVortaVAD2IRIForm *) {});  // fails the test should an editor stay open
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    EXPECT_NE(ntsc->options.errorCode, 0);
    EXPECT_EQ(pal->options.errorCode, 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    const std::string &t = services.boxes[0].text;
    EXPECT_EQ(t.find("1 of 2 checked jobs were not converted:\n\nJob 1: VTS_01_0.IFO (" + fx("ntsc") + ")\n"),
              0u)
        << t;
    EXPECT_NE(t.find(failing), std::string::npos) << t;
    EXPECT_NE(t.find("Read-only file system"), std::string::npos) << t;
    EXPECT_EQ(t.find("Job 2"), std::string::npos) << t;
    EXPECT_FALSE(testfx::is_file(failing));
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi);
}

// A disc with a sector that cannot be read, first in a batch: its damage notice waits for nobody.
// Both jobs convert without a box between them, and the box the batch ends with lists the damage
// under the job it came from.
TEST_F(WholeRoadBatch, ADamageNoticeGoesIntoTheSummaryBox)
{
    const fs::path disc = fs::path(tmp.path()) / "damaged" / "VIDEO_TS";
    fs::create_directories(disc.parent_path());
    fs::copy(fs::path(fx("ntsc/VIDEO_TS")), disc);
    std::vector<uint8_t> vob = testfx::read_file((disc / "VTS_01_1.VOB").string());
    ASSERT_GT(vob.size(), 2048u * 100);
    const size_t middle = vob.size() / 2048 / 2 * 2048;
    std::fill(vob.begin() + middle, vob.begin() + middle + 2048, 0);
    testfx::write_file((disc / "VTS_01_1.VOB").string(), vob);

    QTreeWidgetItem *damagedRow = add((disc / "VTS_01_0.IFO").string());
    ASSERT_NE(damagedRow, nullptr);
    _VOB_INFO *damaged = TVortaDVDMainForm::JobOf(damagedRow);
    pal = add_title("pal", "VTS_01_0-2.avi");
    ASSERT_NE(pal, nullptr);
    int boxesWhileRunning = 0;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (e)
            boxesWhileRunning = static_cast<int>(services.boxes.size());
    });
    find<QToolButton>("ConvertWizBtn")->click();

    EXPECT_EQ(editors, 2);
    EXPECT_EQ(boxesWhileRunning, 0);
    EXPECT_EQ(damaged->options.errorCode, 0);
    EXPECT_EQ(pal->options.errorCode, 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    const std::string &t = services.boxes[0].text;
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(t.find("Converting Done!\n"), 0u) << t;
    const size_t job = t.find("\nJob 1: VTS_01_0.IFO\nThe source is damaged");
    ASSERT_NE(job, std::string::npos) << t;
    EXPECT_NE(t.find("The source is damaged: 1 sector could not be read and was skipped", job),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("Job 2"), std::string::npos) << t;
    expect_finished_avi(damaged->options.outputFileName, 9.5, 10.5);
    expect_finished_avi(pal->options.outputFileName, 5.5, 6.5, kPalAvi);
}

TEST_F(WholeRoadBatch, StopInTheFirstEditorEndsTheBatch)
{
    add_both();
    bool stopped = false, closed = false;
    EditorDriver driver([&](TVortaVAD2IRIForm *e) {
        if (!e || closed)
            return;
        if (!stopped && e->running() && e->MainGauge->value() > 25) {
            stopped = true;
            e->ConvertBtn->click();
            return;
        }
        // A stopped batch editor stays open for the user, who then closes it.
        if (stopped && run_has_ended(e)) {
            closed = true;
            e->SaveClipsBtn->click();
        }
    });
    action("ConvertWizMenuItem")->trigger();

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(closed);
    EXPECT_EQ(editors, 1);
    // The box names the job stopped and the one not converted.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(services.boxes[0].text,
              "Converting was stopped.\n\nJob 1: VTS_01_0.IFO (" + fx("ntsc") +
                  ")\nStopped: its output holds what was converted up to the stop.\n\n1 "
                  "of 2 checked jobs were not converted:\n\nJob 2: VTS_01_0.IFO (" +
                  fx("pal") + ")\nNot started: the batch was stopped before it.\n");
    expect_finished_avi(ntsc->options.outputFileName, 0.5, 9.5);
    EXPECT_FALSE(testfx::is_file(pal->options.outputFileName));
}

// Pictures in a file, as FFmpeg's own reader counts them.
int pictures_in(const std::string &path)
{
    return std::atoi(testfx::run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 " +
                                         testfx::shell_quote(path))
                         .out.c_str());
}

// The seconds a damage notice says are missing (0.1 for less than that); -1 when it says no number.
double told_seconds(const std::string &text)
{
    if (text.find("less than 0.1 seconds") != std::string::npos)
        return 0.1;
    const size_t at = text.find("about ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 6);
}

// The NTSC disc in a drive: in the mounted folder the VOB is as long as the disc's but holds only
// zeros, so every VOB sector converted comes through the drive, which answers from the generated
// image and fails the sectors in `bad` (VOB sectors) with a medium error, as a scratched disc does.
class WholeRoadDrive : public WholeRoad
{
protected:
    void SetUp() override
    {
        WholeRoad::SetUp();
        REQUIRE_FIXTURE(fx("ntsc.iso"));
        mount = tmp / "drive";
        std::filesystem::create_directories(mount + "/VIDEO_TS");
        for (const char *f : {"VIDEO_TS.IFO", "VTS_01_0.IFO"})
            std::filesystem::copy_file(fx("ntsc/VIDEO_TS/") + f, mount + "/VIDEO_TS/" + f);
        drives.mounts.push_back({mount, "image:ntsc", "udf"});
        // Where the VOB lies in the image.
        const std::vector<uint8_t> iso = testfx::read_file(fx("ntsc.iso"));
        const std::vector<uint8_t> vob = testfx::read_file(fx("ntsc/VIDEO_TS/VTS_01_1.VOB"));
        ASSERT_GT(vob.size(), 2048u);
        ASSERT_TRUE(
            testfx::write_file(mount + "/VIDEO_TS/VTS_01_1.VOB", std::vector<uint8_t>(vob.size(), 0)));
        for (size_t lba = 0; (lba + 1) * 2048 <= iso.size() && vobLba < 0; ++lba)
            if (std::equal(vob.begin(), vob.begin() + 2048, iso.begin() + static_cast<long>(lba * 2048)))
                vobLba = static_cast<int64_t>(lba);
        ASSERT_GE(vobLba, 0);
        scsi_set_transport_factory([this](const std::string &device) -> std::unique_ptr<ScsiTransport> {
            if (device != "image:ntsc")
                return nullptr;
            auto t = ScsiImageTransport::open_file(fx("ntsc.iso"));
            for (int64_t sector : bad)
                t->fail_sector(static_cast<uint32_t>(vobLba + sector), SCSI_SENSE_MEDIUM_ERROR, 0x11, 0);
            return t;
        });
    }
    void TearDown() override
    {
        WholeRoad::TearDown();
        scsi_set_transport_factory(nullptr);
    }

    // Converts the job once in its editor; what the editor showed at the end.
    RunSeen convert_once()
    {
        RunSeen seen;
        EditorDriver driver(convert_then_save(seen));
        find<QToolButton>("ClipBtn")->click();
        return seen;
    }

    // Converts the 10 s title with the drive failing the sectors that `place` picks of it (given
    // the title's first sector and its span): the run, which still succeeds, converts what the
    // drive can read, and names the sectors and at least the seconds its AVI lacks against the
    // same run on the undamaged drive.
    void expect_loss_told(const std::function<std::vector<int64_t>(int64_t first, int64_t span)> &place)
    {
        TitleTable *table = ifo_open_titles(fx("ntsc/VIDEO_TS/VTS_01_0.IFO").c_str());
        ASSERT_NE(table, nullptr);
        ASSERT_GT(table->count, 0);
        const DvdTitle &t = table->titles[0];
        const int64_t first = t.cells[0].first_sector, span = t.cells[t.cell_count - 1].last_sector - first;
        title_table_reset();
        ASSERT_GT(span, 1000);
        QTreeWidgetItem *r = add(mount + "/VIDEO_TS/VTS_01_0.IFO");
        ASSERT_NE(r, nullptr);
        _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
        ASSERT_TRUE(convert_once().ended);  // the undamaged drive first
        EXPECT_TRUE(services.boxes.empty());
        const int whole = pictures_in(j->options.outputFileName);
        ASSERT_GT(whole, 240);
        bad = place(first, span);
        services.boxes.clear();
        const RunSeen seen = convert_once();
        ASSERT_TRUE(seen.ended);
        EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_EQ(seen.gaugeValue, seen.gaugeMax);
        EXPECT_EQ(j->options.errorCode, 0);
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].caption, "Information");
        const std::string text = services.boxes[0].text;
        const std::string named = "The source is damaged: " + std::to_string(bad.size()) +
                                  (bad.size() == 1 ? " sector could not be read and was skipped, "
                                                   : " sectors could not be read and were skipped, ");
        EXPECT_EQ(text.rfind(named, 0), 0u) << text;
        const int got = pictures_in(j->options.outputFileName);
        ASSERT_GT(got, 0);
        ASSERT_LE(got, whole);
        // What the file lacks of the undamaged run's pictures is the least to be told; a sector
        // costs at most the pictures of its GOP (half a second).
        const std::string fps = probe(j->options.outputFileName)["video.r_frame_rate"];
        const double lacks = (whole - got) / (std::stod(fps) / std::stod(fps.substr(fps.find('/') + 1)));
        const double told = told_seconds(text);
        EXPECT_LE(lacks, 0.5 * static_cast<double>(bad.size()) + 0.05);
        EXPECT_GE(told, lacks) << text;
        EXPECT_LE(told, lacks * 1.1 + 0.1) << text;
    }

    std::string mount;
    int64_t vobLba = -1;
    std::vector<int64_t> bad;
};

TEST_F(WholeRoadDrive, OneSectorTheDriveCannotReadIsToldWithTheSecondsItCosts)
{
    expect_loss_told([](int64_t first, int64_t span) { return std::vector<int64_t>{first + span / 4}; });
}

TEST_F(WholeRoadDrive, FiveSectorsTheDriveCannotReadAreToldWithTheSecondsTheyCost)
{
    expect_loss_told([](int64_t first, int64_t span) {
        return std::vector<int64_t>{first + span / 10, first + span / 10 + 3, first + span / 2,
                                    first + span / 2 + 100, first + span * 9 / 10};
    });
}

// A VOB opened by itself lasts its pictures (the short disc's 65 pictures at 25 a second: 2.6 s,
// not its 2 whole seconds): its row and its editor show the length its title set's IFO job shows,
// and "Convert All" converts every picture the IFO job converts, with nothing to tell.
TEST_F(WholeRoad, AVobOpenedByItselfConvertsItsWholeLength)
{
    REQUIRE_FIXTURE(fx("short/VIDEO_TS/VTS_01_0.IFO"));
    drives.mounts.push_back({fx("short"), "/dev/sr2", "udf"});
    struct Seen {
        std::string source;
        double duration = 0;
        QString row, shown;  // the row's length, the editor's
        int pictures = 0;
        RunSeen run;
    } seen[2] = {{fx("short/VIDEO_TS/VTS_01_0.IFO")}, {fx("short/VIDEO_TS/VTS_01_1.VOB")}};
    for (Seen &s : seen) {
        SCOPED_TRACE(s.source);
        QTreeWidgetItem *r = add(s.source);
        ASSERT_NE(r, nullptr);
        _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
        s.duration = j->sourceSettings.duration;
        s.row = r->text(2);
        services.boxes.clear();
        EditorDriver driver([&s, save = convert_then_save(s.run)](TVortaVAD2IRIForm *e) mutable {
            if (e && e->openStepDone() && s.shown.isEmpty())
                s.shown = e->TotalTimeLabel->text();
            save(e);
        });
        find<QToolButton>("ClipBtn")->click();
        ASSERT_TRUE(s.run.ended);
        EXPECT_EQ(s.run.capacityAfter, QStringLiteral("Convert complete"));
        EXPECT_EQ(j->options.errorCode, 0);
        EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
        s.pictures = pictures_in(j->options.outputFileName);
    }
    EXPECT_DOUBLE_EQ(seen[1].duration, 65 / 25.0);
    EXPECT_EQ(seen[1].row, seen[0].row);
    EXPECT_EQ(seen[1].shown, seen[0].shown);
    EXPECT_EQ(seen[1].run.gaugeMax, seen[0].run.gaugeMax);
    EXPECT_EQ(seen[0].pictures, 65);
    EXPECT_EQ(seen[1].pictures, seen[0].pictures);
}

// The MP3 profile on the 10 s title: the sound lasts the title, the bar ends full and nothing is
// said of damage.
TEST_F(WholeRoad, SoundAloneLastsTheTitleAndEndsTheBarFull)
{
    windows.wizard = [this](_VOB_INFO *job, const QString &) {
        output_profile_apply(output_profile_find("MP3 - MPEG Layer-3 Audio"), &job->options);
        job->options.outputFileName = movies + "/title.mp3";
        return true;
    };
    QTreeWidgetItem *r = add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"));
    ASSERT_NE(r, nullptr);
    _VOB_INFO *j = TVortaDVDMainForm::JobOf(r);
    ASSERT_EQ(j->options.outputFileName, movies + "/title.mp3");
    RunSeen seen;
    EditorDriver driver(convert_then_save(seen));
    find<QToolButton>("ClipBtn")->click();

    ASSERT_TRUE(seen.ended);
    EXPECT_EQ(seen.capacityAfter, QStringLiteral("Convert complete"));
    EXPECT_GT(seen.gaugeMax, 0);
    EXPECT_EQ(seen.gaugeValue, seen.gaugeMax);
    EXPECT_EQ(j->options.errorCode, 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0].text;
    const Probe p = probe(j->options.outputFileName);
    ASSERT_EQ(p.streams, 1);
    EXPECT_EQ(p["audio.codec_name"], "mp3");
    // The sound FFmpeg decodes (the encoder's delay and padding left out, as the file's tag says):
    // the title's 300 pictures at 29.97, within one MP3 frame.
    const std::string pcm = j->options.outputFileName + ".pcm";
    ASSERT_EQ(testfx::run_command("ffmpeg -v error -nostdin -y -i " +
                                  testfx::shell_quote(j->options.outputFileName) +
                                  " -f s16le -ac 2 -ar 44100 " + testfx::shell_quote(pcm))
                  .status,
              0);
    EXPECT_NEAR(static_cast<double>(fs::file_size(pcm) / 4) / 44100.0, 300 * 1001 / 30000.0, 1152 / 44100.0)
        << p["format.duration"];
}

}  // namespace
}  // namespace guitest
