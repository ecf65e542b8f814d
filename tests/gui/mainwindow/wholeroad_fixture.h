#pragma once
// What the whole-road tests share: ffprobe's reading of a file and the checks of a finished AVI, a
// driver that acts inside the clip editor's own loop, a run's end as the editor shows it, and the
// main window with both generated discs mounted and the program's own editors behind it.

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

inline Probe probe(const std::string &path)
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
inline void expect_finished_avi(const std::string &path, double min, double max,
                                AviPicture picture = kNtscAvi, const char *aspect = "4:3")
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

inline bool run_has_ended(TVortaVAD2IRIForm *e)
{
    return !e->running() && !e->engine().control().running() &&
           e->ConvertBtn->text() == QStringLiteral("Convert");
}

inline void record_end(TVortaVAD2IRIForm *e, RunSeen &seen)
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
inline std::function<void(TVortaVAD2IRIForm *)> convert_then_save(RunSeen &seen)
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

// Pictures in a file, as FFmpeg's own reader counts them.
inline int pictures_in(const std::string &path)
{
    return std::atoi(testfx::run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 " +
                                         testfx::shell_quote(path))
                         .out.c_str());
}

// The seconds a damage notice says are missing (0.1 for less than that); -1 when it says no number.
inline double told_seconds(const std::string &text)
{
    if (text.find("less than 0.1 seconds") != std::string::npos)
        return 0.1;
    const size_t at = text.find("about ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 6);
}

}  // namespace guitest
