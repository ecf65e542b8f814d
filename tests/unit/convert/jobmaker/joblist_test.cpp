#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/joblist.h"
#include "convert/jobmaker.h"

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

TEST(Batch, ConvertsCheckedJobsUntilAStop)
{
    _VOB_INFO a{}, b{}, c{}, d{};
    const std::vector<BatchRow> rows = {{true, &a}, {false, &b}, {true, &c}, {true, &d}, {true, nullptr}};
    std::vector<_VOB_INFO *> ran;
    EXPECT_TRUE(jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        ran.push_back(j);
        return false;
    }));
    EXPECT_EQ(ran, (std::vector<_VOB_INFO *>{&a, &c, &d}));

    ran.clear();
    EXPECT_FALSE(jobs_convert_checked(rows, [&](_VOB_INFO *j) {
        ran.push_back(j);
        return j == &c;  // the user stops the second
    }));
    EXPECT_EQ(ran, (std::vector<_VOB_INFO *>{&a, &c}));

    ran.clear();
    EXPECT_FALSE(jobs_convert_checked({{false, &a}}, [&](_VOB_INFO *j) {
        ran.push_back(j);
        return false;
    }));
    EXPECT_TRUE(ran.empty());
}

}  // namespace
