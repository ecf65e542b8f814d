// The wizard's lists: the muxers against the ffmpeg tool's own listing, each profile kind's
// muxers, encoders, targets and common lists, and that the registrations are walked once.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "convert/wizard/registry.h"
#include "convert/wizard/wizard.h"
#include "support/fixtures.h"
#include "support/wizard_jobs.h"

namespace {
using namespace testfx;

std::vector<std::string> texts(const WizardView &v, const char *name)
{
    std::vector<std::string> out;
    for (const WizardItem &i : v.at(name).items)
        out.push_back(i.text);
    return out;
}

// Short names the ffmpeg tool lists with the muxing flag, from "-muxers" or "-devices".
std::set<std::string> tool_names(const char *what)
{
    // The banner is hidden so the output holds only the legend and the table.
    const CommandResult r = run_command(std::string("ffmpeg -hide_banner ") + what);
    EXPECT_EQ(r.status, 0) << what;
    std::set<std::string> names;
    std::istringstream in(r.out);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        // The short line of dashes ends the legend; every line after it is a table row.
        if (line.find("--") != std::string::npos && line.size() < 6) {
            body = true;
            continue;
        }
        // In a row, column 2 carries the muxing flag, and the short name is the first word after
        // column 3.
        if (!body || line.size() < 5 || line[2] != 'E')
            continue;
        std::istringstream fields(line.substr(3));
        std::string name;
        fields >> name;
        names.insert(name);
    }
    return names;
}

// Counts the walks and can leave muxers out.
class CountingRegistry : public CodecRegistry
{
public:
    // Muxers whose names are listed here are left out of every walk.
    std::set<std::string> hidden;
    int muxerWalks = 0, encoderLookups = 0, riffWalks = 0;
    // Each call counts as one walk and passes the real registry's muxers through, minus the hidden
    // ones.
    std::vector<const AVOutputFormat *> muxers() override
    {
        ++muxerWalks;
        std::vector<const AVOutputFormat *> out;
        for (const AVOutputFormat *f : ffmpeg_registry().muxers())
            if (!hidden.count(f->name))
                out.push_back(f);
        return out;
    }
    const AVCodec *find_encoder(int id) override
    {
        ++encoderLookups;
        return ffmpeg_registry().find_encoder(id);
    }
    // Video and audio table walks are counted together.
    std::vector<int> riff_video_ids() override
    {
        ++riffWalks;
        return ffmpeg_registry().riff_video_ids();
    }
    std::vector<int> riff_audio_ids() override
    {
        ++riffWalks;
        return ffmpeg_registry().riff_audio_ids();
    }
};

class WizardLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cached profile lists are dropped so that lists built by an earlier test, or from another
        // registry, are not reused.
        wizard_forget_profile_lists();
        job = make_job();
        wizard = std::make_unique<OutputWizard>(job.get());
    }
    void TearDown() override
    {
        // Removes any fake registry and drops the lists built from it, so that neither carries
        // into the next test.
        wizard_install_registry(nullptr);
        wizard_forget_profile_lists();
    }
    std::vector<std::string> muxer_names()
    {
        std::vector<std::string> out;
        for (const WizardItem &i : wizard->view().at("VideoFormatComboBox").items)
            out.push_back(static_cast<const AVOutputFormat *>(i.object)->name);
        return out;
    }
    JobPtr job;
    std::unique_ptr<OutputWizard> wizard;
};

TEST_F(WizardLists, FormatListIsEveryMuxerOnceInByteOrder)
{
    wizard->FillFormatLists();
    // Device outputs are listed among the muxers too, but are not expected in the format list.
    std::set<std::string> expected = tool_names("-muxers");
    for (const std::string &device : tool_names("-devices"))
        expected.erase(device);
    const std::vector<std::string> names = muxer_names();
    ASSERT_EQ(names.size(), expected.size());
    // Also pins the count, so a build listing a different number of muxers fails here.
    EXPECT_EQ(names.size(), 174u);
    // std::set orders std::string by unsigned bytes, as the list must be.
    EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.end()));
    const std::vector<std::string> t = texts(wizard->view(), "VideoFormatComboBox");
    // Each item's text is the short name, a dash and the long name.
    EXPECT_EQ(t[0], std::string(names[0]) + " - " +
                        static_cast<const AVOutputFormat *>(
                            wizard->view().at("VideoFormatComboBox").items[0].object)
                            ->long_name);

    EXPECT_EQ(
        texts(wizard->view(), "TargetComboBox"),
        (std::vector<std::string>{"pal-vcd", "ntsc-vcd", "film-vcd", "pal-svcd", "ntsc-svcd", "film-svcd",
                                  "pal-dvd", "ntsc-dvd", "film-dvd", "pal-dv", "ntsc-dv", "film-dv"}));
    // The encoder lists stay empty until a profile is shown.
    EXPECT_TRUE(wizard->view().at("VideoCodecComboBox").items.empty());
    EXPECT_TRUE(wizard->view().at("AudioComboBox").items.empty());
}

// For one profile: its expected formats, video and audio encoders and targets, whether the target
// list is enabled, and the number and last entry of its audio rates.
struct KindCase {
    const char *profile;
    std::vector<std::string> muxers, video, audio, targets;
    bool targetsEnabled;
    size_t audioRates;
    const char *lastRate;
};

std::vector<KindCase> kind_cases()
{
    return {
        {"MP3 - MPEG Layer-3 Audio",
         {"mp4", "mp3", "mp2", "ac3", "ogg", "rm", "asf"},
         {},
         {"aac", "ac3", "libmp3lame", "mp2", "libvorbis"},
         {},
         false,
         15,
         "448"},
        {"AVI - Audio-Video Interleaved", {"avi", "asf"}, {}, {}, {}, false, 15, "448"},
        {"MPEG-1 Video Format",
         {"mpeg", "vcd"},
         {"mpeg1video"},
         {"mp2"},
         {"pal-vcd", "ntsc-vcd", "film-vcd"},
         true,
         14,
         "320"},
        {"Super VideoCD Format",
         {"vob", "svcd", "dvd"},
         {"mpeg2video"},
         {"mp2", "ac3"},
         {"pal-svcd", "ntsc-svcd", "film-svcd", "pal-dvd", "ntsc-dvd", "film-dvd"},
         true,
         15,
         "448"},
    };
}

TEST_F(WizardLists, EachProfileKindFillsItsLists)
{
    for (const KindCase &c : kind_cases()) {
        SCOPED_TRACE(c.profile);
        const OutputProfile *row = output_profile_find(c.profile);
        ASSERT_NE(row, nullptr);
        // Each case starts from the full format list; showing the profile narrows it to that
        // profile's muxers.
        wizard->FillFormatLists();
        wizard->ShowProfileControls(row);
        const WizardView &v = wizard->view();
        EXPECT_EQ(muxer_names(), c.muxers);
        // The AVI encoder lists come from the RIFF tables and are checked in their own test, so
        // the empty lists in the AVI case are not compared.
        if (std::string(c.profile).rfind("AVI", 0) != 0) {
            EXPECT_EQ(texts(v, "VideoCodecComboBox"), c.video);
            EXPECT_EQ(texts(v, "AudioComboBox"), c.audio);
        }
        EXPECT_EQ(texts(v, "TargetComboBox"), c.targets);
        // The target list is shown for every kind but enabled only where the case says so.
        EXPECT_TRUE(v.at("TargetComboBox").visible);
        EXPECT_EQ(v.at("TargetComboBox").enabled, c.targetsEnabled);
        const std::vector<std::string> rates = texts(v, "AudioBitrateComboBox");
        ASSERT_EQ(rates.size(), c.audioRates);
        EXPECT_EQ(rates.back(), c.lastRate);
        // Filling selects nothing: loading the record does that.
        for (const char *list :
             {"VideoFormatComboBox", "VideoCodecComboBox", "AudioComboBox", "TargetComboBox",
              "FrameRateComboBox", "FrameSizeComboBox", "ChannelComboBox", "PFComboBox"})
            EXPECT_EQ(v.index(list), -1) << list;
        // The DV box is checked and disabled only for the MP3 profile.
        const bool audio_only = std::string(c.profile).rfind("MP3", 0) == 0;
        EXPECT_EQ(v.checked("DVCheckBox"), audio_only);
        EXPECT_EQ(v.at("DVCheckBox").enabled, !audio_only);
        // Unchecked so that the state left by one profile does not carry into the next case.
        wizard->view().set_checked("DVCheckBox", false);
    }
}

TEST_F(WizardLists, AviListsWalkTheRiffTablesInOrder)
{
    wizard->ShowProfileControls(output_profile_find("DivX Movie"));
    const WizardView &v = wizard->view();
    // Each encoder once in the video list, in the order the table first names it.
    std::vector<std::string> expected_video;
    // Several RIFF ids can name the same encoder; the video list keeps only its first appearance,
    // while the audio list below is not thinned.
    std::set<const AVCodec *> seen;
    for (int id : ffmpeg_registry().riff_video_ids())
        if (const AVCodec *c = avcodec_find_encoder(static_cast<AVCodecID>(id)))
            if (seen.insert(c).second)
                expected_video.push_back(c->name);
    std::vector<std::string> expected_audio;
    for (int id : ffmpeg_registry().riff_audio_ids())
        if (const AVCodec *c = avcodec_find_encoder(static_cast<AVCodecID>(id)))
            expected_audio.push_back(c->name);
    // Guards against a trivially short table making the comparison meaningless.
    ASSERT_GT(expected_video.size(), 20u);
    EXPECT_EQ(texts(v, "VideoCodecComboBox"), expected_video);
    EXPECT_EQ(texts(v, "AudioComboBox"), expected_audio);
    const std::vector<std::string> video = texts(v, "VideoCodecComboBox");
    EXPECT_EQ(std::count(video.begin(), video.end(), "msmpeg4"), 1);
    EXPECT_EQ(std::count(video.begin(), video.end(), "mpeg4"), 1);
    const std::vector<std::string> audio = texts(v, "AudioComboBox");
    // The audio list keeps repeats, so aac appears more than once.
    EXPECT_GT(std::count(audio.begin(), audio.end(), "aac"), 1);
    // Each id the list carries is the one its tag names.
    for (const WizardItem &i : v.at("VideoCodecComboBox").items)
        EXPECT_EQ(static_cast<const AVCodec *>(i.object)->name, i.text);
}

TEST_F(WizardLists, CommonListsCarryTheirValues)
{
    wizard->ShowProfileControls(output_profile_find("MPEG-2 Video Format"));
    const WizardView &v = wizard->view();
    // The bitrate list's texts, in order.
    EXPECT_EQ(texts(v, "BitrateComboBox"), (std::vector<std::string>{"1150", "2040", "6000"}));
    const auto &rates = v.at("FrameRateComboBox").items;
    ASSERT_EQ(rates.size(), 3u);
    // Each rate item carries its frame rate as a fraction: 29.97 is 30000/1001 and 23.98 is
    // 24000/1001.
    const std::pair<const char *, std::pair<int, int>> rate_cases[] = {
        {"25 - PAL", {25, 1}}, {"29.97 - NTSC", {30000, 1001}}, {"23.98 - FILM", {24000, 1001}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rates[i].text, rate_cases[i].first);
        EXPECT_EQ(rates[i].num, rate_cases[i].second.first);
        EXPECT_EQ(rates[i].den, rate_cases[i].second.second);
    }
    const auto &sizes = v.at("FrameSizeComboBox").items;
    // Size items carry a key beside their text; item 6 is spal and the last, item 13, is 4cif.
    ASSERT_EQ(sizes.size(), 14u);
    EXPECT_EQ(sizes[6].text, "768x576 - square pixel PAL");
    EXPECT_EQ(sizes[6].key, "spal");
    EXPECT_EQ(sizes[13].key, "4cif");
    const std::vector<std::string> samples = texts(v, "SampleRateComboBox");
    ASSERT_EQ(samples.size(), 5u);
    EXPECT_EQ(samples.front(), "22500");
    const auto &channels = v.at("ChannelComboBox").items;
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[2].text, "5.1 (5.1)");
    // The channel item carries its count: 5.1 is 6.
    EXPECT_EQ(channels[2].num, 6);
    const auto &pf = v.at("PFComboBox").items;
    ASSERT_EQ(pf.size(), 2u);
    EXPECT_EQ(pf[0].num, 0);
    EXPECT_EQ(pf[1].text, "yuvj420p");
    // The pixel format items carry a number: 0 for the first, 15 for yuvj420p.
    EXPECT_EQ(pf[1].num, 15);
    EXPECT_EQ(texts(v, "MEComboBox"),
              (std::vector<std::string>{"zero", "full", "log", "phods", "epzs", "x1"}));
}

TEST_F(WizardLists, MissingMuxerLeavesTheOthersInOrderAndListsAreBuiltOnce)
{
    CountingRegistry fake;
    // With rm hidden, the MP3 list must close up around the gap.
    fake.hidden = {"rm"};
    wizard_install_registry(&fake);
    const OutputProfile *mp3 = output_profile_find("MP3 - MPEG Layer-3 Audio");
    wizard->ShowProfileControls(mp3);
    EXPECT_EQ(muxer_names(), (std::vector<std::string>{"mp4", "mp3", "mp2", "ac3", "ogg", "asf"}));
    const std::vector<std::string> first = texts(wizard->view(), "AudioComboBox");
    const int walks = fake.muxerWalks, lookups = fake.encoderLookups;
    EXPECT_EQ(walks, 1);
    // One walk of the muxers, and one encoder lookup for each of the five audio encoders the MP3
    // list names.
    EXPECT_EQ(lookups, 5);
    // Showing the same profile again reuses the built lists: neither count moves and the lists are
    // unchanged.
    wizard->ShowProfileControls(mp3);
    EXPECT_EQ(fake.muxerWalks, walks);
    EXPECT_EQ(fake.encoderLookups, lookups);
    EXPECT_EQ(texts(wizard->view(), "AudioComboBox"), first);
    EXPECT_EQ(muxer_names(), (std::vector<std::string>{"mp4", "mp3", "mp2", "ac3", "ogg", "asf"}));

    wizard->ShowProfileControls(output_profile_find("AVI - Audio-Video Interleaved"));
    wizard->ShowProfileControls(output_profile_find("DivX Movie"));
    EXPECT_EQ(fake.riffWalks, 2);  // video and audio table, once for both AVI rows
}

TEST_F(WizardLists, EachProfileRowHasItsFillRoutineWhichIgnoresANullWizard)
{
    // Each row's expected fill routine; the two AVI, two MPEG-1 and two MPEG-2 rows share one
    // routine per pair.
    const std::pair<const char *, WizardFillRoutine> rows[] = {
        {"AVI - Audio-Video Interleaved", FillAviProfileControls},
        {"DivX Movie", FillAviProfileControls},
        {"MPEG-1 Video Format", FillMpeg1ProfileControls},
        {"VideoCD Format", FillMpeg1ProfileControls},
        {"MPEG-2 Video Format", FillMpeg2ProfileControls},
        {"Super VideoCD Format", FillMpeg2ProfileControls},
        {"MP3 - MPEG Layer-3 Audio", FillAudioProfileControls},
    };
    for (const auto &[name, fill] : rows) {
        const OutputProfile *row = output_profile_find(name);
        EXPECT_EQ(wizard_fill_routine(row), fill) << name;
        // Called with a null wizard, the routine must return without touching anything.
        fill(row, nullptr);
    }
    // A null profile has no fill routine.
    EXPECT_EQ(wizard_fill_routine(nullptr), nullptr);
}

}  // namespace
