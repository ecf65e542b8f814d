// The list commands and menus of the main window offscreen, on jobs made from the generated discs.
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "app/shell.h"
#include "app/wizard/outputform.h"
#include "convert/engine.h"
#include "support/editor_watch.h"
#include "window_fixture.h"

namespace guitest {
namespace {

// Fixture on top of the MainWindow window fixture. It adds helpers that fill the job list, gather
// actions or submenus by object name, count how many of them are enabled, and click a row with a
// real mouse event.
class Commands : public MainWindow
{
protected:
    // n jobs from the NTSC and PAL title sets, alternately, the wizard answering Cancel.
    void jobs(int n)
    {
        open();
        // Even i gives an NTSC job and odd i a PAL job. So job(1) is always the PAL one, which the
        // input-name and delete checks below depend on.
        for (int i = 0; i < n; ++i)
            ASSERT_NE(add(fx(i % 2 ? "pal/VIDEO_TS/VTS_01_0.IFO" : "ntsc/VIDEO_TS/VTS_01_0.IFO")), nullptr);
        // Adding a job goes through the wizard, which records a call each time. Clearing the
        // record here makes every test's wizard counts start at zero.
        windows.wizard_calls.clear();
    }
    // Names are looked up in order. A QMenu child with that object name is represented by its
    // menuAction, so a submenu counts as enabled through its menu entry. Any other name goes to
    // action().
    std::vector<QAction *> group(std::initializer_list<const char *> names)
    {
        std::vector<QAction *> out;
        for (const char *n : names) {
            if (QMenu *m = form->findChild<QMenu *>(QString::fromUtf8(n)))
                out.push_back(m->menuAction());
            else
                out.push_back(action(n));
        }
        return out;
    }
    // Each action adds 1 when it exists and is enabled, else 0. A null pointer from a failed
    // lookup therefore counts as disabled instead of crashing.
    static int enabled(const std::vector<QAction *> &actions)
    {
        int n = 0;
        for (QAction *a : actions)
            n += a && a->isEnabled();
        return n;
    }
    QComboBox *combo() { return find<QComboBox>("OutputProfileComboBox"); }
    // The click lands 40 pixels right of the row rectangle's centre, in viewport coordinates. It
    // goes through Qt's mouse handling, so selection and current-row changes happen as they would
    // for a user.
    void click_row(int i)
    {
        const QRect r = list()->visualItemRect(row(i));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center() + QPoint(40, 0));
    }
};

// Each case selects some rows, calls the popup handler and counts enabled actions per group. The
// expected counts of 9, 6 and 4 are the group sizes, so a group is either wholly enabled or wholly
// disabled. With no row selected everything selection-bound is off. One row turns on both the
// groups and the stream menus. Two rows keep the groups on but turn the stream menus off. The four
// actions in "always" stay enabled in every case.
TEST_F(Commands, EnableGroupsFollowTheSelection)
{
    jobs(2);
    const auto popup =
        group({"DeleteMenuItem", "OutputFileMenuItemPopup", "ProfilePopupMenu", "PropertiesMenuItemPopup",
               "ClipMenuItem", "Setoutputframesize1Popup", "Setoutputframerate1Popup",
               "Setoutputaudisosmaplesrate1Popup", "Gotooutputfolder1"});
    const auto option = group({"OutputFileMenuItem", "ProfileMenu", "PropertiesMenuItem",
                               "Setoutputframesize1", "Setoutputframerate1", "Setoutputaudisosmaplesrate1"});
    const auto streams = group({"AudioMenu", "SubtitleMenu", "AudioPopupMenu", "SubtitlePopupMenu"});
    const auto always = group({"AddFile1", "ConvertWizMenuItem", "Open1", "Choosedefaultoutputdirectory1"});
    auto *del = find<QToolButton>("DeleteBtn");
    auto *props = find<QToolButton>("PropertyBtn");

    const struct {
        std::initializer_list<int> rows;
        bool groups, streams;
    } cases[] = {{{}, false, false}, {{1}, true, true}, {{0, 1}, true, false}};
    for (const auto &c : cases) {
        select(c.rows);
        // The popup handler is what sets the enable states for the current selection, so it is
        // called before the counts are read.
        form->VobPopupMenuPopup();
        EXPECT_EQ(enabled(popup), c.groups ? 9 : 0);
        EXPECT_EQ(enabled(option), c.groups ? 6 : 0);
        EXPECT_EQ(enabled(streams), c.streams ? 4 : 0);
        EXPECT_EQ(enabled(always), 4);
        EXPECT_EQ(del->isEnabled(), c.groups);
        EXPECT_EQ(props->isEnabled(), c.groups);
    }
    // One row: its title's streams, the job's choices checked.
    select({0});
    form->VobPopupMenuPopup();
    auto *audio = find<QMenu>("AudioPopupMenu");
    auto *subs = find<QMenu>("SubtitlePopupMenu");
    ASSERT_EQ(audio->actions().size(), 2);
    EXPECT_TRUE(audio->actions()[0]->isChecked());
    ASSERT_EQ(subs->actions().size(), 2);
    EXPECT_EQ(subs->actions()[0]->text(), QStringLiteral("None"));
    EXPECT_TRUE(subs->actions()[0]->isChecked());
    EXPECT_EQ(find<QMenu>("AudioMenu")->actions().size(), 2);
}

// Rows 0 and 2 are selected. Combo index 3 then sets the MPEG-2 profile on both, while unselected
// row 1 keeps the AVI profile. Column 1 shows the profile, and column 3 shows the output file
// name, whose extension follows the profile (.vob here).
TEST_F(Commands, ProfileFromTheComboAndTheSubmenu)
{
    jobs(3);
    select({0, 2});
    combo()->setCurrentIndex(3);
    // The jobs' title sets share one name: the third one's default output took the next number.
    const char *base[] = {"VTS_01_0", "VTS_01_0-2", "VTS_01_0-3"};
    for (int i : {0, 2}) {
        EXPECT_EQ(job(i)->options.profileName, "MPEG-2 Video Format");
        EXPECT_EQ(text(i, 1), QStringLiteral("MPEG-2 Video Format"));
        EXPECT_EQ(text(i, 3), QString::fromLatin1(base[i]) + ".vob");
    }
    EXPECT_EQ(job(1)->options.profileName, "AVI - Audio-Video Interleaved");

    // The profile submenu has seven entries. Entry 2 is MPEG-1, so triggering it retargets the
    // selected rows to .mpg while keeping each row's numbered base name. The combo stays at index
    // 3, because the submenu does not move it.
    QMenu *submenu = find<QMenu>("ProfileMenu");
    ASSERT_EQ(submenu->actions().size(), 7);
    EXPECT_EQ(submenu->actions()[2]->text(), QStringLiteral("MPEG-1 Video Format (*.mpg)"));
    submenu->actions()[2]->trigger();
    for (int i : {0, 2}) {
        EXPECT_EQ(job(i)->options.profileName, "MPEG-1 Video Format");
        EXPECT_EQ(text(i, 3), QString::fromLatin1(base[i]) + ".mpg");
    }
    EXPECT_EQ(combo()->currentIndex(), 3);
    // The menu update checks the job's profile in both submenus.
    form->Option1Click();
    EXPECT_TRUE(submenu->actions()[2]->isChecked());
    EXPECT_TRUE(find<QMenu>("ProfilePopupMenu")->actions()[2]->isChecked());
}

// Clicking a row only displays that row's profile in the combo. Job 1 has AVI, index 0. Job 0 was
// given MPEG-2, index 3. The jobs' profile, output name and bitrate must stay as they were before
// the clicks.
TEST_F(Commands, ClickingRowsOnlyShowsTheirProfile)
{
    jobs(2);
    select({0});
    combo()->setCurrentIndex(3);
    list()->clearSelection();
    // The snapshot is taken after splitMode is forced to 5. Only options are compared field by
    // field, while splitMode is checked separately against 3.
    ConvertOptions before[2];
    for (int i = 0; i < 2; ++i) {
        job(i)->outputSettings.splitMode = 5;  // as a new job has it
        before[i] = job(i)->options;
    }
    click_row(1);
    EXPECT_TRUE(row(1)->isSelected());
    EXPECT_FALSE(row(0)->isSelected());
    EXPECT_EQ(combo()->currentIndex(), 0);
    click_row(0);
    EXPECT_EQ(combo()->currentIndex(), 3);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list()->visualItemRect(row(1)).center() + QPoint(40, 0));
    EXPECT_EQ(combo()->currentIndex(), 3);  // the current row is the first in list order
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(job(i)->options.profileName, before[i].profileName);
        EXPECT_EQ(job(i)->options.outputFileName, before[i].outputFileName);
        EXPECT_EQ(job(i)->options.videoBitrate, before[i].videoBitrate);
        EXPECT_EQ(job(i)->outputSettings.splitMode, 3);  // a new job's 5 became 3
    }
}

// Job 2 gets an output under a folder of its own, to show that copied properties keep each job's
// folder and base name.
TEST_F(Commands, PropertiesOnThreeRows)
{
    jobs(3);
    job(2)->options.outputFileName = tmp / "mine/film.avi";
    // The stub wizard answers OK after setting the MPEG-2 profile and a 352x288 frame on whatever
    // job it is given.
    windows.wizard = [](_VOB_INFO *j, const QString &) {
        output_profile_apply(output_profile_find("MPEG-2 Video Format"), &j->options);
        convopt_set_frame_size(&j->options, "352x288");
        return true;
    };
    select({0, 1, 2});
    // With three rows selected, the wizard runs once, on the first row only. Its profile and frame
    // size are then copied to rows 1 and 2. Each job keeps its own input, and its output changes
    // only in extension. For example, job 2's film.avi becomes film.vob, and job 1 keeps its
    // numbered VTS_01_0-2 name.
    find<QToolButton>("PropertyBtn")->click();
    ASSERT_EQ(windows.wizard_calls.size(), 1u);
    EXPECT_EQ(windows.wizard_calls[0].job, job(0));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(job(i)->options.profileName, "MPEG-2 Video Format");
        EXPECT_EQ(job(i)->options.frameWidth, 352);
        EXPECT_EQ(job(i)->options.frameHeight, 288);
        EXPECT_EQ(text(i, 1), QStringLiteral("MPEG-2 Video Format"));
    }
    EXPECT_EQ(job(1)->options.inputFileName, fx("pal/VIDEO_TS/VTS_01_0.IFO"));
    EXPECT_EQ(job(1)->options.outputFileName, movies + "/VTS_01_0-2.vob");
    EXPECT_EQ(job(2)->options.outputFileName, tmp / "mine/film.vob");
    EXPECT_EQ(text(2, 3), QStringLiteral("film.vob"));

    // Cancel changes nothing.
    windows.wizard = nullptr;
    select({1, 2});
    form->PropertiesMenuItemClick();
    EXPECT_EQ(job(2)->options.outputFileName, tmp / "mine/film.vob");
}

// The wizard stub changes both rate and size. The frame-rate shortcut opens the wizard at
// FrameRateComboBox for the first row. Only the rate, stored as 30000 over 1001, is copied to job
// 1; its frame size stays as it was.
TEST_F(Commands, FrameRateShortcutCopiesOnlyTheRate)
{
    jobs(2);
    const ConvertOptions second = job(1)->options;
    windows.wizard = [](_VOB_INFO *j, const QString &) {
        convopt_set_frame_rate(&j->options, "30000/1001");
        convopt_set_frame_size(&j->options, "352x240");
        return true;
    };
    select({0, 1});
    action("Setoutputframerate1Popup")->trigger();
    ASSERT_EQ(windows.wizard_calls.size(), 1u);
    EXPECT_EQ(windows.wizard_calls[0].start_control, QStringLiteral("FrameRateComboBox"));
    EXPECT_EQ(job(1)->options.frameRateNum, 30000);
    EXPECT_EQ(job(1)->options.frameRateBase, 1001);
    EXPECT_EQ(job(1)->options.frameWidth, second.frameWidth);
    EXPECT_EQ(job(1)->options.frameHeight, second.frameHeight);

    // The size and sample-rate shortcuts each open one more wizard at their own control. After the
    // size shortcut, the 352 width does reach job 1.
    action("Setoutputframesize1")->trigger();
    action("Setoutputaudisosmaplesrate1")->trigger();
    ASSERT_EQ(windows.wizard_calls.size(), 3u);
    EXPECT_EQ(windows.wizard_calls[1].start_control, QStringLiteral("FrameSizeComboBox"));
    EXPECT_EQ(windows.wizard_calls[2].start_control, QStringLiteral("SampleRateComboBox"));
    EXPECT_EQ(job(1)->options.frameWidth, 352);
}

TEST_F(Commands, AudioAndSubtitleMenusOfAHandBuiltTitle)
{
    jobs(1);
    // The job's title table is replaced by one calloc'd title, so every field not set below is
    // zero. It has two audio labels and two subpicture labels, which the menus are then built
    // from.
    _VOB_INFO *j = job(0);
    title_table_free(&j->titleTable);
    j->titleTable.count = 1;
    j->titleTable.titles = static_cast<DvdTitle *>(std::calloc(1, sizeof(DvdTitle)));
    DvdTitle &t = j->titleTable.titles[0];
    t.audio_count = 2;
    t.audio_labels[0] = strdup("English");
    t.audio_labels[1] = strdup("Francais");
    t.subpic_count = 2;
    t.subpic_labels[0] = strdup("Deutsch");
    t.subpic_labels[1] = strdup("Italiano");
    select({0});
    form->Option1Click();
    // The subtitle menu has three entries, "None" plus the two subpictures. Menu index equals the
    // stored subtitle value: entry 2 sets 2 and entry 0 ("None") sets 0. The audio menu has no
    // None entry, so entry 1 sets audio_track 1.
    QMenu *subs = find<QMenu>("SubtitleMenu");
    QMenu *audio = find<QMenu>("AudioPopupMenu");
    ASSERT_EQ(subs->actions().size(), 3);
    ASSERT_EQ(audio->actions().size(), 2);
    EXPECT_EQ(audio->actions()[1]->text(), QStringLiteral("Francais"));
    subs->actions()[2]->trigger();
    EXPECT_EQ(j->sourceSettings.subtitle, 2);
    subs->actions()[0]->trigger();
    EXPECT_EQ(j->sourceSettings.subtitle, 0);
    audio->actions()[1]->trigger();
    EXPECT_EQ(j->sourceSettings.audio_track, 1);
    // Rebuilding the popup checks the job's current choices in the other pair of menus too, the
    // menu-bar audio menu and the popup subtitle menu.
    form->VobPopupMenuPopup();
    EXPECT_TRUE(find<QMenu>("AudioMenu")->actions()[1]->isChecked());
    EXPECT_TRUE(find<QMenu>("SubtitlePopupMenu")->actions()[0]->isChecked());
}

TEST_F(Commands, ChooseOutputFilename)
{
    jobs(1);
    select({0});
    const std::string out = tmp / "out.mpg";
    // The save dialog stub returns this name. The dialog was started at the job's default output
    // in the movies folder. The chosen name is stored in both outputSettings.outputName and
    // options.outputFileName, and column 3 shows just the file name.
    windows.save_names = {QString::fromStdString(out)};
    action("OutputFileMenuItem")->trigger();
    ASSERT_EQ(windows.save_starts.size(), 1u);
    EXPECT_EQ(windows.save_starts[0].toStdString(), movies + "/VTS_01_0.avi");
    EXPECT_STREQ(job(0)->outputSettings.outputName, out.c_str());
    EXPECT_EQ(job(0)->options.outputFileName, out);
    EXPECT_EQ(text(0, 3), QStringLiteral("out.mpg"));

    // The length is the tmp path size, plus 1 for the slash, plus (255 - size - 4) x's, plus 4 for
    // ".mpg". That gives 256 bytes, one over the limit, so the name is refused with an ERROR box
    // and both stored names keep the previous value.
    const std::string too_long = tmp.path() + "/" + std::string(255 - tmp.path().size() - 4, 'x') + ".mpg";
    ASSERT_EQ(too_long.size(), 256u);
    windows.save_names = {QString::fromStdString(too_long)};
    action("OutputFileMenuItemPopup")->trigger();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "The path is too long (at most 255 bytes): " + too_long);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    EXPECT_EQ(job(0)->options.outputFileName, out);
    EXPECT_STREQ(job(0)->outputSettings.outputName, out.c_str());
}

TEST_F(Commands, GoToOutputFolder)
{
    jobs(1);
    select({0});
    // Four output names are tried in turn. "/m.avi" opens the root folder. "a/b/m.avi" names a
    // missing relative folder. The last two have no folder part, and together they produce only
    // one launch, at the working directory.
    for (const char *name : {"/m.avi", "a/b/m.avi", "m.avi", ""}) {
        job(0)->options.outputFileName = name;
        action("Gotooutputfolder1")->trigger();
    }
    // "a/b" does not exist: the launcher is not asked and a box names the folder.
    ASSERT_EQ(desktop.urls.size(), 2u);
    EXPECT_EQ(desktop.urls[0].toLocalFile(), QStringLiteral("/"));
    EXPECT_EQ(desktop.urls[1].toLocalFile(), QDir::currentPath());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Could not open \"a/b\": it does not exist.");
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
}

// The desktop's own launcher, not a recorder: a script named xdg-open first on PATH that fails as
// xdg-open does when it knows no program ("no method available", status 3). Every link command
// and the wizard's Go to folder each give their box once the launcher has ended.
TEST_F(Commands, ALauncherThatFailsOnThePathGivesABoxPerLink)
{
    // The script returns exit status 3, and the message it writes goes to standard error.
    jobs(1);
    select({0});
    job(0)->options.outputFileName = tmp / "out.avi";
    const std::string bin = tmp / "bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    }
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
    // PATH may be unset, in which case it is treated as empty. The old value is kept so it can be
    // restored at the end.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder is put first on PATH, so this xdg-open is the one the desktop shell
    // finds.
    ASSERT_EQ(::setenv("PATH", (bin + ":" + path).c_str(), 1), 0);
    shell_install(nullptr);  // the desktop shell, as the program has it

    // Runs a command, then waits up to 30 seconds for a new box. It returns the last box's text,
    // or an empty string on timeout, so a missing box shows up as a mismatch instead of an
    // out-of-range read.
    auto box_after = [&](const std::function<void()> &command) -> std::string {
        const size_t before = services.boxes.size();
        command();
        // The window does not wait for the launcher: the box comes once it has ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return services.boxes.size() > before; }, 30000));
        return services.boxes.size() > before ? services.boxes.back().text : std::string();
    };
    const std::string tail =
        "\": no program to open it was found. Install xdg-utils or choose a default program for it.";
    EXPECT_EQ(box_after([&] { action("Help2")->trigger(); }),
              "Could not open \"" + QCoreApplication::applicationDirPath().toStdString() + "/quonbook.html" +
                  tail);
    // The support and home links are not spelled out here. Only their mailto and https prefixes
    // and the common tail are checked.
    const std::string support = box_after([&] { action("Support1")->trigger(); });
    EXPECT_EQ(support.rfind("Could not open \"mailto:", 0), 0u) << support;
    EXPECT_NE(support.find(tail), std::string::npos) << support;
    const std::string home = box_after([&] { action("Home1")->trigger(); });
    EXPECT_EQ(home.rfind("Could not open \"https://", 0), 0u) << home;
    EXPECT_NE(home.find(tail), std::string::npos) << home;
    EXPECT_EQ(box_after([&] { action("Gotooutputfolder1")->trigger(); }),
              "Could not open \"" + tmp.path() + tail);
    {
        // A real output-option wizard for job 0, parented to the main window. Its Go to folder
        // button must report the same failure for the folder of out.avi. reject() then closes it.
        TVortaISOOutputOptionForm wizard(form.get(), job(0));
        EXPECT_EQ(
            box_after([&] { wizard.findChild<QPushButton *>(QStringLiteral("GotoFolderBtn"))->click(); }),
            "Could not open \"" + tmp.path() + tail);
        wizard.reject();
    }
    // Five boxes in all: help, support, home, Go to folder and the wizard's button. All are ERROR
    // boxes with OK and an error icon.
    ASSERT_EQ(services.boxes.size(), 5u);
    for (const Box &b : services.boxes) {
        EXPECT_EQ(b.caption, "ERROR");
        EXPECT_EQ(b.type, unsigned(MB_OK | MB_ICONERROR));
    }
    EXPECT_EQ(services.boxes[0].owner, form.get());

    // A launcher that opens it: no box.
    {
        // The script is rewritten to touch a marker file next to itself and exit 0, so a
        // successful launch is visible on disk.
        std::ofstream script(bin + "/xdg-open", std::ios::trunc);
        script << "#!/bin/sh\ntouch \"$0.ran\"\nexit 0\n";
    }
    action("Home1")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return testfx::is_file(bin + "/xdg-open.ran"); }, 30000));
    // After the marker appears, a short extra wait gives a wrongly raised box time to arrive
    // before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(services.boxes.size(), 5u);
    ::setenv("PATH", path.c_str(), 1);
    shell_install(&desktop);
}

TEST_F(Commands, WhatTheDesktopCannotOpenIsNamedInABox)
{
    jobs(1);
    select({0});
    job(0)->options.outputFileName = tmp / "out.avi";
    // With the recording desktop set to refuse, each of the four commands still records its URL.
    // Each then raises its box at once, with no waiting. The mailto and https boxes quote the
    // URL's full string form.
    desktop.opens = false;
    action("Help2")->trigger();
    action("Support1")->trigger();
    action("Home1")->trigger();
    action("Gotooutputfolder1")->trigger();
    ASSERT_EQ(desktop.urls.size(), 4u);
    ASSERT_EQ(services.boxes.size(), 4u);
    const std::string tail =
        "\": no program to open it was found. Install xdg-utils or choose a default program for it.";
    EXPECT_EQ(services.boxes[0].text, "Could not open \"" +
                                          QCoreApplication::applicationDirPath().toStdString() +
                                          "/quonbook.html" + tail);
    EXPECT_EQ(services.boxes[1].text, "Could not open \"" + desktop.urls[1].toString().toStdString() + tail);
    EXPECT_EQ(services.boxes[2].text, "Could not open \"" + desktop.urls[2].toString().toStdString() + tail);
    EXPECT_EQ(services.boxes[3].text, "Could not open \"" + tmp.path() + tail);
    for (const Box &b : services.boxes) {
        EXPECT_EQ(b.caption, "ERROR");
        EXPECT_EQ(b.type, unsigned(MB_OK | MB_ICONERROR));
    }
    // Opened, nothing is said.
    desktop.opens = true;
    action("Home1")->trigger();
    EXPECT_EQ(services.boxes.size(), 4u);
}

TEST_F(Commands, ClipNeedsARowAndTakesOnlyTheCurrentOne)
{
    // With no selection, Clip only warns, owned by the main window, and no editor is opened.
    jobs(3);
    list()->clearSelection();
    find<QToolButton>("ClipBtn")->click();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text,
              "There is no selected DVD video item to clip and convert! Please select DVD video item!");
    EXPECT_EQ(services.boxes[0].caption, "WARNING");
    EXPECT_EQ(services.boxes[0].owner, form.get());
    EXPECT_TRUE(windows.editor_calls.empty());

    // Rows 2 and 1 are selected, in that order. The editor opens for job 1 alone, with batch 0,
    // and afterwards the selection is narrowed to that row.
    select({2, 1});
    action("ClipMenuItem")->trigger();
    ASSERT_EQ(windows.editor_calls.size(), 1u);
    EXPECT_EQ(windows.editor_calls[0].batch, 0);
    EXPECT_EQ(windows.editor_calls[0].job, job(1));
    EXPECT_EQ(form->CollectSelectedItems(), std::vector<QTreeWidgetItem *>{row(1)});
}

TEST_F(Commands, ConvertAllCheckedJobs)
{
    jobs(4);
    // Unchecking row 2 leaves jobs 0, 1 and 3 checked. Job numbers in the boxes are row index plus
    // one: job 1 is "Job 2" and job 3 is "Job 4".
    row(2)->setCheckState(0, Qt::Unchecked);
    // The stub editor's first outcome field is true only for job 1, and that is the stop that ends
    // the batch there.
    windows.clip_editor = [this](int, _VOB_INFO *j) { return EditorOutcome{j == job(1), {}}; };
    find<QToolButton>("ConvertWizBtn")->click();
    ASSERT_EQ(windows.editor_calls.size(), 2u);
    EXPECT_EQ(windows.editor_calls[0].job, job(0));
    EXPECT_EQ(windows.editor_calls[1].job, job(1));
    EXPECT_EQ(windows.editor_calls[1].batch, 1);
    // The stop in the second editor ends the batch with a box that lists the job never started.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "Information");
    EXPECT_EQ(services.boxes[0].text.find("Converting was stopped.\n\nJob 2: "), 0u)
        << services.boxes[0].text;
    EXPECT_NE(services.boxes[0].text.find("\n1 of 3 checked jobs were not converted:\n\nJob 4: "),
              std::string::npos)
        << services.boxes[0].text;

    services.boxes.clear();
    windows.editor_calls.clear();
    windows.clip_editor = nullptr;
    // With the default stub, all three checked jobs are converted. Call 2 is job 3, and a single
    // "Converting Done!" box follows.
    action("ConvertWizMenuItem")->trigger();
    ASSERT_EQ(windows.editor_calls.size(), 3u);
    EXPECT_EQ(windows.editor_calls[2].job, job(3));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
    EXPECT_EQ(services.boxes[0].caption, "Information");
}

// Failed jobs do not end the batch: it ends with one box naming them in place of "Converting
// Done!". Checked jobs that name one output file stop the batch before its first editor.
TEST_F(Commands, ConvertAllListsTheFailedJobsAndRefusesOneFileTwice)
{
    jobs(3);
    // Every editor returns no stop. Only job 1 reports an error text, so all three run and one
    // ERROR box lists just Job 2 with its message.
    windows.clip_editor = [this](int, _VOB_INFO *j) {
        return EditorOutcome{false, j == job(1) ? "Could not convert: the disk is full" : ""};
    };
    find<QToolButton>("ConvertWizBtn")->click();
    EXPECT_EQ(windows.editor_calls.size(), 3u);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    EXPECT_EQ(services.boxes[0].owner, form.get());
    EXPECT_EQ(services.boxes[0].text, "1 of 3 checked jobs were not converted:\n\nJob 2: VTS_01_0.IFO\n"
                                      "Could not convert: the disk is full\n");

    services.boxes.clear();
    windows.editor_calls.clear();
    select({2});
    // Row 2 is given job 0's output name. Rows 0 and 2 are both checked, so Convert refuses before
    // any editor and the box lists Job 1 and Job 3 under the shared name.
    windows.save_names = {QString::fromStdString(job(0)->options.outputFileName)};
    action("OutputFileMenuItemPopup")->trigger();
    find<QToolButton>("ConvertWizBtn")->click();
    EXPECT_TRUE(windows.editor_calls.empty());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    EXPECT_EQ(services.boxes[0].text,
              "These checked jobs would write the same output file, so nothing was converted:\n\n" +
                  job(0)->options.outputFileName +
                  "\n    Job 1: VTS_01_0.IFO\n    Job 3: VTS_01_0.IFO\n\n"
                  "Choose another output file name for all but one of them.");

    // An unchecked job writes nothing.
    services.boxes.clear();
    // Unchecking row 0 removes the clash, so the two remaining checked jobs convert.
    row(0)->setCheckState(0, Qt::Unchecked);
    windows.clip_editor = nullptr;
    action("ConvertWizMenuItem")->trigger();
    EXPECT_EQ(windows.editor_calls.size(), 2u);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Converting Done!");
}

// The real clip editors on scripted runs: the second one's run goes on until Stop, which the user
// presses in it (found as the active modal window) before Save Clips.
TEST_F(Commands, ConvertAllCheckedThroughTheClipEditors)
{
    // Two passes: in one the user stops the second job, in the other all three jobs finish.
    for (bool stop_second : {true, false}) {
        SCOPED_TRACE(stop_second);
        jobs(3);
        services.boxes.clear();
        // A null factory makes the program build its own clip editor. Each editor is then handed
        // to the watch callback with its running count n.
        window_factory_install(nullptr);  // the program's own clip editor
        std::vector<_VOB_INFO *> converted;
        EditorWatch watch([&](TVortaVAD2IRIForm &e, int n) {
            const bool long_run = stop_second && n == 2;
            // The scripted run reports progress one step at a time and checks for a stop request
            // before each step. The stopped pass's second editor has 100000 steps, long enough for
            // the timer to press Stop. Every other run has 3 steps and ends without help.
            e.engine().run = [long_run](ConversionEngine &engine) {
                engine.control().reporter()->progress_range(long_run ? 100000 : 3);
                for (int i = 0; i < (long_run ? 100000 : 3) && !engine.control().stopRequested(); ++i)
                    engine.control().reporter()->progress(i + 1, 0);
                engine.control().reporter()->run_state(RunState::Complete, nullptr);
                return RunResult{};
            };
        });
        QTimer user;
        // Every 2 ms the timer acts as the user, but only on the second editor in the stop pass.
        // While it runs without a stop request, it clicks ConvertBtn, which acts as Stop. Once the
        // run has ended, the button reads Convert again, and Save Clips is enabled, it clicks Save
        // Clips.
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto *e = qobject_cast<TVortaVAD2IRIForm *>(QApplication::activeModalWidget());
            if (!e || !stop_second || watch.count() != 2)
                return;
            if (e->running() && !e->stopRequested())
                e->ConvertBtn->click();
            else if (e->stopRequested() && !e->running() &&
                     e->ConvertBtn->text() == QStringLiteral("Convert") && e->SaveClipsBtn->isEnabled())
                e->SaveClipsBtn->click();
        });
        user.start(2);
        // The trigger returns only after the whole batch, so the timer's clicks all happen inside
        // it.
        action("ConvertWizMenuItem")->trigger();
        user.stop();
        EXPECT_EQ(watch.count(), stop_second ? 2 : 3);
        if (stop_second) {
            // The box names the job stopped and lists the one never started.
            ASSERT_EQ(services.boxes.size(), 1u);
            const std::string &t = services.boxes[0].text;
            EXPECT_EQ(services.boxes[0].caption, "Information");
            EXPECT_EQ(t.find("Converting was stopped.\n\nJob 2: "), 0u) << t;
            EXPECT_NE(t.find("\n1 of 3 checked jobs were not converted:\n\nJob 3: "), std::string::npos) << t;
            EXPECT_NE(t.find("\nNot started: the batch was stopped before it.\n"), std::string::npos) << t;
            // Job 1 finished, so the stop box must not mention it.
            EXPECT_EQ(t.find("Job 1"), std::string::npos) << t;
        } else {
            ASSERT_EQ(services.boxes.size(), 1u);
            EXPECT_EQ(services.boxes[0].text, "Converting Done!");
            EXPECT_EQ(services.boxes[0].caption, "Information");
        }
        // The window is dropped and the recording factory reinstalled, so the next pass starts
        // from a new window.
        form.reset();
        window_factory_install(&windows);
    }
}

// A quit during the first editor's run: the run stops, the editor closes, the batch ends there and
// the application's loop returns. The quit closes the main window while the editor still works on
// its job, so the jobs stay until the editor has returned.
TEST_F(Commands, QuitDuringABatchEndsItAndKeepsTheJobsUntilTheEditorReturns)
{
    jobs(3);
    window_factory_install(nullptr);
    _VOB_INFO *first = job(0);
    std::atomic<int> frames{0};
    EditorWatch watch([&](TVortaVAD2IRIForm &e, int) {
        e.engine().run = [&](ConversionEngine &engine) {
            return run_that_ends_the_loop_in_frame_2(
                engine, [] { QCoreApplication::quit(); }, frames);
        };
    });
    int rows_after = -1;
    _VOB_INFO *first_after = nullptr;
    // The command runs inside the application loop, and the row count and first job are read after
    // the trigger returns. Three rows and the same job pointer show the jobs survived the window
    // closing during the editor's run.
    const int rc = run_application_loop([&] {
        action("ConvertWizMenuItem")->trigger();
        rows_after = list()->topLevelItemCount();
        first_after = job(0);
    });
    // The loop returns 0 after the quit. Only one editor was opened, the run counted 3 frames, and
    // no box was shown.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(watch.count(), 1);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(rows_after, 3);
    EXPECT_EQ(first_after, first);
    window_factory_install(&windows);
}

TEST_F(Commands, DeleteReleasesTheSelectedJobs)
{
    jobs(3);
    // Rows 0 and 2 are the NTSC jobs. Deleting them leaves only the PAL job, and the live job
    // count drops by two.
    select({0, 2});
    const int live = job_live_count();
    find<QToolButton>("DeleteBtn")->click();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_STREQ(job(0)->sourcePath, fx("pal/VIDEO_TS/VTS_01_0.IFO").c_str());
    EXPECT_EQ(job_live_count(), live - 2);
}

TEST_F(Commands, ToolsAndHelpGoThroughTheSeams)
{
    // The window opens with no jobs. The tool and about commands each reach the recording factory
    // once, and the transfer tool is given the movies folder.
    jobs(0);
    action("ViewCodecLogs1")->trigger();
    action("PSPVideoTransfer1")->trigger();
    action("About1")->trigger();
    action("Skin1")->trigger();
    EXPECT_EQ(windows.codec_logs, 1);
    EXPECT_EQ(windows.psp_tools, 1);
    EXPECT_EQ(windows.psp_folder, movies);
    EXPECT_EQ(windows.about_boxes, 1);
    EXPECT_EQ(windows.skin_choosers, 1);
    // The help, support and home links go to the recording desktop: a local help page beside the
    // program, a mailto link and an https link.
    action("Help2")->trigger();
    action("Support1")->trigger();
    action("Home1")->trigger();
    ASSERT_EQ(desktop.urls.size(), 3u);
    EXPECT_EQ(desktop.urls[0].toLocalFile(), QCoreApplication::applicationDirPath() + "/quonbook.html");
    EXPECT_EQ(desktop.urls[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(desktop.urls[2].scheme(), QStringLiteral("https"));
    // The help page is copied beside the program.
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUONDREL_PROGRAM_DIR "/quonbook.html")));
    // Exit hides the main window.
    action("Exit1")->trigger();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace guitest
