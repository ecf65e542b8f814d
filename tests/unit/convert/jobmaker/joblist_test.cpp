#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/joblist.h"
#include "convert/jobmaker.h"
#include "convert/run_result.h"
#include "common/host.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Jobs made the way the main window makes them, without a source behind them.
class ListCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source_settings_defaults(&src);
        output_settings_defaults(&out);
        output_settings_codec_defaults(&out);
        convopt_set_default_output_folder("/out");
    }
    void TearDown() override
    {
        for (_VOB_INFO *j : jobs)
            job_release(j);
        convopt_set_default_output_folder("");
    }
    _VOB_INFO *job(const std::string &input, const char *profile = "AVI - Audio-Video Interleaved")
    {
        _VOB_INFO *j = job_create(out, src);
        j->options.inputFileName = input;
        output_profile_apply(output_profile_find(profile), &j->options);
        jobs.push_back(j);
        return j;
    }
    SourceSettings src;
    OutputSettings out;
    std::vector<_VOB_INFO *> jobs;
};

TEST_F(ListCommands, MenuClampsTouchOnlyValuesOutOfRange)
{
    const struct {
        int outputType, rate, split, aspect;
        int wantType, wantRate, wantSplit, wantAspect;
    } cases[] = {
        {0, 2, 5, 0, 0, 2, 3, 0},   // a new job: split mode 5 ("Custom size") becomes 3
        {2, 4, 4, 3, 2, 4, 4, 3},   // all in range: nothing changes
        {3, 5, -1, 4, 0, 2, 3, 0},  // all above
        {-1, 0, 0, -1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        _VOB_INFO *j = job("/d/VTS_01_0.IFO");
        j->outputSettings.outputType = c.outputType;
        j->sourceSettings.target_rate_index = c.rate;
        j->outputSettings.splitMode = c.split;
        j->outputSettings.aspectMode = c.aspect;
        const std::string profile = j->options.profileName, output = j->options.outputFileName;
        job_clamp_menu_values(j);
        EXPECT_EQ(j->outputSettings.outputType, c.wantType);
        EXPECT_EQ(j->sourceSettings.target_rate_index, c.wantRate);
        EXPECT_EQ(j->outputSettings.splitMode, c.wantSplit);
        EXPECT_EQ(j->outputSettings.aspectMode, c.wantAspect);
        EXPECT_EQ(j->options.profileName, profile);
        EXPECT_EQ(j->options.outputFileName, output);
    }
}

TEST_F(ListCommands, OthersTakeTheFirstJobsOptionsButKeepTheirNames)
{
    _VOB_INFO *first = job("/d/VTS_01_0.IFO");
    _VOB_INFO *second = job("/e/VTS_02_0.IFO");
    _VOB_INFO *third = job("/f/movie.vob");
    third->options.outputFileName = "/mine/film.avi";
    output_profile_apply(output_profile_find("MPEG-2 Video Format"), &first->options);
    convopt_set_frame_size(&first->options, "352x288");
    for (_VOB_INFO *j : {second, third})
        job_take_options(j, *first);
    EXPECT_EQ(second->options.profileName, "MPEG-2 Video Format");
    EXPECT_EQ(second->options.frameWidth, 352);
    EXPECT_EQ(second->options.frameHeight, 288);
    EXPECT_EQ(second->options.inputFileName, "/e/VTS_02_0.IFO");
    EXPECT_EQ(second->options.outputFileName, "/out/VTS_02_0.vob");
    EXPECT_EQ(third->options.inputFileName, "/f/movie.vob");
    EXPECT_EQ(third->options.outputFileName, "/mine/film.vob");
    EXPECT_EQ(first->options.outputFileName, "/out/VTS_01_0.vob");
}

TEST_F(ListCommands, ShortcutsCopyOnlyTheirValue)
{
    const struct {
        WizardValue value;
        const char *control;
    } cases[] = {{WizardValue::FrameSize, "FrameSizeComboBox"},
                 {WizardValue::FrameRate, "FrameRateComboBox"},
                 {WizardValue::SampleRate, "SampleRateComboBox"}};
    for (const auto &c : cases) {
        _VOB_INFO *first = job("/d/a.vob");
        _VOB_INFO *other = job("/d/b.vob");
        EXPECT_STREQ(wizard_start_control(c.value), c.control);
        first->options.frameWidth = 352;
        first->options.frameHeight = 240;
        first->options.frameRateNum = 30000;
        first->options.frameRateBase = 1001;
        first->options.audioSampleRate = 48000;
        const ConvertOptions before = other->options;
        job_take_value(other, *first, c.value);
        const bool size = c.value == WizardValue::FrameSize, rate = c.value == WizardValue::FrameRate;
        EXPECT_EQ(other->options.frameWidth, size ? 352 : before.frameWidth) << c.control;
        EXPECT_EQ(other->options.frameHeight, size ? 240 : before.frameHeight) << c.control;
        EXPECT_EQ(other->options.frameRateNum, rate ? 30000 : before.frameRateNum) << c.control;
        EXPECT_EQ(other->options.frameRateBase, rate ? 1001 : before.frameRateBase) << c.control;
        EXPECT_EQ(other->options.audioSampleRate,
                  c.value == WizardValue::SampleRate ? 48000 : before.audioSampleRate)
            << c.control;
        EXPECT_EQ(other->options.profileName, before.profileName);
    }
}

TEST_F(ListCommands, StreamMenusOfAHandBuiltTitle)
{
    _VOB_INFO *j = job("/d/VTS_01_0.IFO");
    j->titleTable.count = 1;
    j->titleTable.titles = static_cast<DvdTitle *>(std::calloc(1, sizeof(DvdTitle)));
    DvdTitle &t = j->titleTable.titles[0];
    t.audio_count = 2;
    t.audio_labels[0] = strdup("English AC3 2ch");
    t.audio_labels[1] = strdup("Francais MPEG1 2ch");
    t.subpic_count = 2;
    t.subpic_labels[0] = strdup("Deutsch");
    t.subpic_labels[1] = strdup("Italiano");
    j->sourceSettings.subtitle = 0;

    StreamChoices c = job_stream_choices(*j);
    EXPECT_EQ(c.audio, (std::vector<std::string>{"English AC3 2ch", "Francais MPEG1 2ch"}));
    EXPECT_EQ(c.subtitles, (std::vector<std::string>{"None", "Deutsch", "Italiano"}));
    EXPECT_EQ(c.audio_checked, 0);
    EXPECT_EQ(c.subtitle_checked, 0);

    EXPECT_TRUE(job_choose_subtitle(j, 2));
    EXPECT_EQ(j->sourceSettings.subtitle, 2);
    EXPECT_TRUE(job_choose_subtitle(j, 0));  // "None"
    EXPECT_EQ(j->sourceSettings.subtitle, 0);
    EXPECT_TRUE(job_choose_audio(j, 1));
    EXPECT_EQ(j->sourceSettings.audio_track, 1);
    EXPECT_FALSE(job_choose_audio(j, 2));
    EXPECT_FALSE(job_choose_subtitle(j, 3));
    EXPECT_FALSE(job_choose_audio(j, -1));
    EXPECT_EQ(j->sourceSettings.audio_track, 1);
    EXPECT_EQ(j->sourceSettings.subtitle, 0);

    // A title index past the table: no menus, no choice.
    j->sourceSettings.title_index = 1;
    c = job_stream_choices(*j);
    EXPECT_TRUE(c.audio.empty());
    EXPECT_TRUE(c.subtitles.empty());
    EXPECT_FALSE(job_choose_audio(j, 0));
}

TEST_F(ListCommands, OutputFileNameMustFit)
{
    _VOB_INFO *j = job("/d/a.vob");
    EXPECT_TRUE(job_set_output_file(j, "/tmp/out.mpg"));
    EXPECT_STREQ(j->outputSettings.outputName, "/tmp/out.mpg");
    EXPECT_EQ(j->options.outputFileName, "/tmp/out.mpg");
    const std::string too_long = "/" + std::string(251, 'x') + ".mpg";
    ASSERT_EQ(too_long.size(), 256u);
    EXPECT_FALSE(job_set_output_file(j, too_long));
    EXPECT_STREQ(j->outputSettings.outputName, "/tmp/out.mpg");
    EXPECT_EQ(j->options.outputFileName, "/tmp/out.mpg");
    EXPECT_TRUE(job_set_output_file(j, too_long.substr(1)));
}

TEST(OutputFolder, FolderToOpen)
{
    const struct {
        const char *output, *want;
    } cases[] = {{"/m.avi", "/"},
                 {"a/b/m.avi", "a/b"},
                 {"/home/me/Videos/m.avi", "/home/me/Videos"},
                 {"m.avi", "/cwd"},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(output_folder_to_open(c.output, "/cwd"), c.want) << c.output;
}

TEST_F(ListCommands, NewOutputNamesTakeTheNextFreeNumber)
{
    testfx::TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    std::vector<const _VOB_INFO *> others;
    for (const std::string &name :
         std::vector<std::string>{"/out/VTS_01_0.avi", "/out/VTS_01_0-2.avi", "/out/noext", "/out.d/name",
                                  "/out/.avi", "", tmp / "real/a.avi"}) {
        _VOB_INFO *j = job("/d/x.vob");
        j->options.outputFileName = name;
        others.push_back(j);
    }
    others.push_back(nullptr);  // a row without a job
    const struct {
        std::string name, want;
    } cases[] = {
        {"/out/VTS_01_0.avi", "/out/VTS_01_0-3.avi"},  // -2 is taken too
        {"/out/VTS_01_0-2.avi", "/out/VTS_01_0-2-2.avi"},
        {"/out/VTS_02_0.avi", "/out/VTS_02_0.avi"},  // free: unchanged
        {"/out/./sub/../VTS_01_0.avi", "/out/./sub/../VTS_01_0-3.avi"},
        {"/out/noext", "/out/noext-2"},
        {"/out.d/name", "/out.d/name-2"},            // the dot of a folder is no extension
        {"/out/.avi", "/out/.avi-2"},                // nor the dot that starts a name
        {tmp / "link/a.avi", tmp / "link/a-2.avi"},  // one file through a linked folder
        {"/OUT/VTS_01_0.avi", "/OUT/VTS_01_0.avi"},  // names differ in case: two files
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(free_output_name(c.name, others), c.want) << c.name;
    EXPECT_EQ(free_output_name("/out/VTS_01_0.avi", {}), "/out/VTS_01_0.avi");
}

// Files on disk count as taken as other jobs' names do: an earlier run's film, a folder, a link
// whose target is gone; a free name and a name only a missing folder would hold stay as they are.
TEST_F(ListCommands, DefaultNamesStepPastFilesOnDisk)
{
    testfx::TempDir tmp;
    fs::create_directory(tmp / "out");
    fs::create_directories(tmp / "out/VTS_01_0-3.avi");  // a folder of that name
    for (const char *f : {"out/VTS_01_0.avi", "out/VTS_01_0-2.avi"})
        std::ofstream(tmp / f) << "an earlier film";
    fs::create_symlink(tmp / "gone.avi", tmp / "out/dangling.avi");
    _VOB_INFO *other = job("/d/x.vob");
    other->options.outputFileName = tmp / "out/VTS_01_0-4.avi";
    const struct {
        std::string name, want;
    } cases[] = {
        {tmp / "out/VTS_01_0.avi", tmp / "out/VTS_01_0-5.avi"},
        {tmp / "out/dangling.avi", tmp / "out/dangling-2.avi"},
        {tmp / "out/VTS_02_0.avi", tmp / "out/VTS_02_0.avi"},
        {tmp / "missing/VTS_01_0.avi", tmp / "missing/VTS_01_0.avi"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(free_output_name(c.name, {other}), c.want) << c.name;
    // The file is still there, untouched.
    EXPECT_EQ(testfx::read_text(tmp / "out/VTS_01_0.avi"), "an earlier film");
}

// A profile picked for a job (the combo or the row's menu) renames its output by extension; the
// name never lands on a file on disk nor on another job's, whether the extension changed or the name
// stayed as the program had made it (its own earlier film). A name the user chose stays when the
// change leaves it as it was; once the change alters it, it is the program's like any other. The
// profile comes in the job's norm.
TEST_F(ListCommands, AProfileChangeNeverLandsOnAFileOnDisk)
{
    testfx::TempDir tmp;
    for (const char *f : {"VTS_01_0.avi", "VTS_01_0.vob", "mine.avi", "mine.mpg"})
        std::ofstream(tmp / f) << "an earlier film";
    _VOB_INFO *other = job("/d/x.vob");
    other->options.outputFileName = tmp / "VTS_01_0-2.vob";
    const struct {
        const char *what, *from, *profile;
        bool chosen;
        const char *want;
        bool wantChosen;
    } cases[] = {
        {"onto an earlier film", "VTS_01_0.mpg", "AVI - Audio-Video Interleaved", false, "VTS_01_0-2.avi",
         false},
        {"the same extension onto its own film", "VTS_01_0.avi", "DivX Movie", false, "VTS_01_0-2.avi",
         false},
        {"past a film and another job's name", "VTS_01_0.avi", "MPEG-2 Video Format", false, "VTS_01_0-3.vob",
         false},
        {"a free name", "VTS_01_0.avi", "MPEG-1 Video Format", false, "VTS_01_0.mpg", false},
        {"a chosen name left as it was", "mine.avi", "DivX Movie", true, "mine.avi", true},
        {"a chosen name changed onto a film", "mine.avi", "VideoCD Format", true, "mine-2.mpg", false},
    };
    const auto free_name = [&](const std::string &n) { return free_output_name(n, {other}); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        _VOB_INFO *j = job("/d/VTS_01_0.IFO");
        j->options.titleNorm = VideoNorm::Pal;
        j->options.outputFileName = tmp / c.from;
        j->options.outputNameChosen = c.chosen;
        job_apply_profile(j, output_profile_find(c.profile), free_name);
        EXPECT_EQ(j->options.profileName, c.profile);
        EXPECT_EQ(j->options.outputFileName, tmp / c.want);
        EXPECT_EQ(j->options.outputNameChosen, c.wantChosen);
        EXPECT_EQ(j->options.frameRateNum, 25);
        EXPECT_EQ(j->options.frameRateBase, 1);
    }
    for (const char *f : {"VTS_01_0.avi", "VTS_01_0.vob", "mine.avi", "mine.mpg"})
        EXPECT_EQ(testfx::read_text(tmp / f), "an earlier film") << f;
}

// Taking another job's options keeps a job's own norm and whether its name is the user's, as it
// keeps the name: they belong to its title and its output, not to the options.
TEST_F(ListCommands, OthersKeepTheirNormAndTheirChosenName)
{
    _VOB_INFO *first = job("/d/VTS_01_0.IFO");
    _VOB_INFO *second = job("/e/VTS_01_0.IFO");
    first->options.titleNorm = VideoNorm::Ntsc;
    first->options.outputNameChosen = true;
    second->options.titleNorm = VideoNorm::Pal;
    job_take_options(second, *first);
    EXPECT_EQ(second->options.titleNorm, VideoNorm::Pal);
    EXPECT_FALSE(second->options.outputNameChosen);
    EXPECT_TRUE(job_set_output_file(second, "/tmp/mine.avi"));
    EXPECT_TRUE(second->options.outputNameChosen);
    job_take_options(second, *first);
    EXPECT_TRUE(second->options.outputNameChosen);
    // The first job's profile gives it another extension: the changed name is the program's.
    output_profile_apply(output_profile_find("MPEG-2 Video Format"), &first->options);
    job_take_options(second, *first);
    EXPECT_EQ(second->options.outputFileName, "/tmp/mine.vob");
    EXPECT_FALSE(second->options.outputNameChosen);
}

// Finish with another title: the job takes that title's length (its cells of the chosen angle) and
// drops the clips kept for the old one; the same title changes nothing.
TEST_F(ListCommands, AnotherTitleGivesItsLengthAndDropsTheOldClips)
{
    _VOB_INFO *j = job("/d/VTS_01_0.IFO");
    static DvdCell one[2] = {{0, 9, 1, 1, 0x11, 0, 2.0}, {10, 19, 1, 2, 0x11, 1, 3.5}};
    static DvdCell two[3] = {
        {20, 29, 2, 1, 0x21, 0, 4.0}, {30, 39, 2, 2, 0x22, 0, 5.0}, {40, 49, 2, 3, 0x11, 1, 1.25}};
    auto *titles = static_cast<DvdTitle *>(std::calloc(2, sizeof(DvdTitle)));
    titles[0].cell_count = 2;
    titles[0].cells = one;
    titles[1].cell_count = 3;
    titles[1].cells = two;
    const TitleTable keep = j->titleTable;
    j->titleTable = {2, titles};
    j->sourceSettings.title_index = 0;
    j->sourceSettings.duration = 5.5;
    j->clips = new _Array<_CLIP_INFO>(16);
    j->clips->Add(_CLIP_INFO{});

    job_follow_title(j, 0);
    EXPECT_EQ(j->sourceSettings.duration, 5.5);
    EXPECT_NE(j->clips, nullptr);

    j->sourceSettings.title_index = 1;
    j->sourceSettings.angle = 2;
    job_follow_title(j, 0);
    EXPECT_EQ(j->sourceSettings.duration, 5.0 + 1.25);  // angle 1 of the block counts nothing
    EXPECT_EQ(j->clips, nullptr);

    j->sourceSettings.angle = 0;
    job_follow_title(j, 0);
    EXPECT_EQ(j->sourceSettings.duration, 4.0 + 5.0 + 1.25);
    j->sourceSettings.title_index = 5;  // outside the table
    job_follow_title(j, 1);
    EXPECT_EQ(j->sourceSettings.duration, 0.0);

    std::free(titles);
    j->titleTable = keep;
}

TEST_F(ListCommands, CheckedJobsWritingOneFileAreNamedWithTheirRows)
{
    // A bare name is written in the current folder.
    const std::string names[] = {
        "/out/a.avi", "/out/b.avi",        "/out/a.avi", fs::current_path() / "rel.avi",
        "rel.avi",    "/out/sub/../b.avi", "/out/b.avi", ""};
    std::vector<BatchRow> rows;
    for (const std::string &name : names) {
        _VOB_INFO *j = job("/d/VTS_01_0.IFO");
        std::strcpy(j->sourcePath, ("/d" + std::to_string(rows.size() + 1) + "/VTS_01_0.IFO").c_str());
        j->options.outputFileName = name;
        rows.push_back({true, j});
    }
    rows[6].checked = false;  // an unchecked job collides with nothing
    rows.push_back({true, nullptr});
    _VOB_INFO *empty = job("/d/e.vob");
    empty->options.outputFileName.clear();
    rows.push_back({true, empty});  // two jobs without a name: the engine refuses each by itself

    const std::vector<OutputCollision> c = checked_output_collisions(rows);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].output, "/out/a.avi");
    EXPECT_EQ(c[0].rows, (std::vector<int>{1, 3}));
    EXPECT_EQ(c[1].output, "/out/b.avi");
    EXPECT_EQ(c[1].rows, (std::vector<int>{2, 6}));
    EXPECT_EQ(c[2].rows, (std::vector<int>{4, 5}));
    ASSERT_EQ(c[0].jobs.size(), 2u);
    EXPECT_EQ(c[0].jobs[1], rows[2].job);

    const std::string text = output_collision_text(c);
    EXPECT_EQ(text.find("These checked jobs would write the same output file, so nothing was converted:\n\n"
                        "/out/a.avi\n    Job 1: VTS_01_0.IFO\n    Job 3: VTS_01_0.IFO\n\n"
                        "/out/b.avi\n    Job 2: VTS_01_0.IFO\n    Job 6: VTS_01_0.IFO\n"),
              0u)
        << text;
    EXPECT_NE(text.find("    Job 5: VTS_01_0.IFO\n"), std::string::npos) << text;

    rows[2].checked = rows[5].checked = rows[4].checked = false;
    EXPECT_TRUE(checked_output_collisions(rows).empty());
}

TEST(RunOutcome, FailureOfAnEditorsLastRun)
{
    ConvertOptions o;
    o.outputFileName = "/ro/VTS_01_0.avi";
    const std::string nothing = "Nothing was converted to \"/ro/VTS_01_0.avi\".";
    const struct {
        int code;
        EditorRun run;
        std::string want;
    } cases[] = {
        {0, {true, true, false, 250, ""}, ""},
        {0, {true, true, false, 250, "shown but the run went on"}, ""},
        {0, {true, true, true, 0, ""}, ""},  // stopped before its first picture, as asked
        {7, {true, false, false, 0, ""}, "engine"},
        {7, {true, false, false, 0, "Can't open"}, "engine"},  // the engine's text for its code first
        {23, {true, true, false, 250, ""}, "engine"},          // complete yet failed on the way out
        {0, {true, false, false, 10, "Could not write"}, "Could not write"},
        {0, {true, false, false, 10, ""}, nothing},  // ended without its output and without a word
        {0, {true, true, false, 0, ""}, nothing},    // complete with not one picture
        {0, {false, false, false, 0, ""}, nothing},
        {7, {false, false, false, 0, ""}, nothing},  // a code left from an earlier editor: no run here
    };
    for (const auto &c : cases) {
        EditorRun run = c.run;
        run.result.errorCode = c.code;
        const std::string want =
            c.want == "engine" ? conversion_failure_text(o.outputFileName, run.result) : c.want;
        ASSERT_TRUE(c.want != "engine" || !want.empty());
        EXPECT_EQ(editor_run_failure(o.outputFileName, run), want)
            << c.code << " frames " << c.run.frames << " box " << c.run.errorBox;
    }
}

TEST(Batch, ConvertsCheckedJobsUntilAStop)
{
    _VOB_INFO a{}, b{}, c{}, d{};
    const std::vector<BatchRow> rows = {{true, &a}, {false, &b}, {true, &c}, {true, &d}, {true, nullptr}};
    std::vector<_VOB_INFO *> ran;
    BatchResult r = jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        ran.push_back(j);
        return EditorOutcome{};
    });
    EXPECT_EQ(ran, (std::vector<_VOB_INFO *>{&a, &c, &d}));
    EXPECT_EQ(r.ran, 3);
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.failures.empty());
    BatchBox box = batch_end_box(r);
    EXPECT_EQ(box.text, "Converting Done!");
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.type, unsigned(MB_OK));

    ran.clear();
    std::strcpy(a.sourcePath, "/media/a/VIDEO_TS/VTS_01_0.IFO");
    std::strcpy(c.sourcePath, "/media/c/VIDEO_TS/VTS_03_0.IFO");
    std::strcpy(d.sourcePath, "/media/d/VIDEO_TS/VTS_04_0.IFO");
    r = jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        ran.push_back(j);
        return EditorOutcome{j == &c, j == &a ? "failed before" : ""};  // the user stops the second
    });
    EXPECT_EQ(ran, (std::vector<_VOB_INFO *>{&a, &c}));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.ran, 2);
    EXPECT_EQ(r.checked, 3);
    // The stop ends the batch with the job it stopped, and lists what was not converted: the job
    // that failed before it and the one never started.
    box = batch_end_box(r);
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.type, unsigned(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(box.text,
              "Converting was stopped.\n"
              "\nJob 3: VTS_03_0.IFO\nStopped: its output holds what was converted up to the stop.\n"
              "\n2 of 3 checked jobs were not converted:\n"
              "\nJob 1: VTS_01_0.IFO\nfailed before\n"
              "\nJob 4: VTS_04_0.IFO\nNot started: the batch was stopped before it.\n");

    // A stop that is the program quitting shows nothing.
    r = jobs_convert_checked(rows, [](_VOB_INFO *) { return EditorOutcome{true, "", {}, true}; });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.ran, 1);
    EXPECT_TRUE(batch_end_box(r).text.empty());

    ran.clear();
    r = jobs_convert_checked({{false, &a}}, [&](_VOB_INFO *j) {
        ran.push_back(j);
        return EditorOutcome{};
    });
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(batch_end_box(r).text.empty());
}

TEST(Batch, FailedJobsDoNotEndTheBatchAndAreListedOnce)
{
    _VOB_INFO a{}, b{}, c{};
    std::strcpy(a.sourcePath, "/media/ntsc/VIDEO_TS/VTS_01_0.IFO");
    std::strcpy(c.sourcePath, "/media/pal/VIDEO_TS/VTS_02_0.IFO");
    const std::vector<BatchRow> rows = {{true, &a}, {true, &b}, {false, nullptr}, {true, &c}};
    std::vector<_VOB_INFO *> ran;
    const BatchResult r = jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        ran.push_back(j);
        if (j == &a)
            return EditorOutcome{false, "Could not convert to \"/ro/VTS_01_0.avi\": Read-only file system"};
        if (j == &c)
            return EditorOutcome{false, "Nothing was converted to \"/out/VTS_02_0.avi\"."};
        return EditorOutcome{};
    });
    EXPECT_EQ(ran, (std::vector<_VOB_INFO *>{&a, &b, &c}));
    EXPECT_EQ(r.ran, 3);
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_EQ(r.failures[0].row, 1);
    EXPECT_EQ(r.failures[0].job, &a);
    EXPECT_EQ(r.failures[1].row, 4);
    const BatchBox box = batch_end_box(r);
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.type, unsigned(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box.text, "2 of 3 checked jobs were not converted:\n"
                        "\nJob 1: VTS_01_0.IFO\n"
                        "Could not convert to \"/ro/VTS_01_0.avi\": Read-only file system\n"
                        "\nJob 4: VTS_02_0.IFO\n"
                        "Nothing was converted to \"/out/VTS_02_0.avi\".\n");
}

// Notices a batch collected follow in the box it ends with, under the job each came from; with
// every job converted the box still says so, and warns.
TEST(Batch, CollectedNoticesGoIntoTheBoxTheBatchEndsWith)
{
    _VOB_INFO a{}, b{};
    std::strcpy(a.sourcePath, "/media/ntsc/VIDEO_TS/VTS_01_0.IFO");
    std::strcpy(b.sourcePath, "/media/pal/VIDEO_TS/VTS_02_0.IFO");
    const std::vector<BatchRow> rows = {{true, &a}, {true, &b}};
    const std::string damage = "The source is damaged: 3 sectors could not be read and were skipped.";
    BatchResult r = jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        return j == &b ? EditorOutcome{false, "", {damage}} : EditorOutcome{};
    });
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(r.notices[0].row, 2);
    BatchBox box = batch_end_box(r);
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.type, unsigned(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(box.text,
              "Converting Done!\n\nNotices of the conversions:\n\nJob 2: VTS_02_0.IFO\n" + damage + "\n");

    // With a failure too: the failures first, then the notices.
    r = jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        return j == &a ? EditorOutcome{false, "Nothing was converted.", {}}
                       : EditorOutcome{false, "", {damage}};
    });
    box = batch_end_box(r);
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.text,
              "1 of 2 checked jobs were not converted:\n\nJob 1: VTS_01_0.IFO\nNothing was converted.\n"
              "\nNotices of the conversions:\n\nJob 2: VTS_02_0.IFO\n" +
                  damage + "\n");
    // Only the run's notice with OK alone is collected: questions and failures are not.
    EXPECT_TRUE(batch_collects_box(BoxKind::Notice, MB_OK | MB_ICONWARNING));
    EXPECT_FALSE(batch_collects_box(BoxKind::Notice, MB_YESNO | MB_ICONQUESTION));
    EXPECT_FALSE(batch_collects_box(BoxKind::Failure, MB_OK | MB_ICONERROR));
    EXPECT_FALSE(batch_collects_box(BoxKind::Other, MB_OK));
}

}  // namespace
