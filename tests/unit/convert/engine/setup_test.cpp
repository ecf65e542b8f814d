// Set-up and tear-down of a conversion through the worker: every refusal with its result code and
// box, what happens to the files named as output, and what the opened encoders and container hold.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "convert/run_result.h"
#include "engine_rig.h"

using namespace engine_test;

namespace {

struct SetupCase {
    const char *name;
    std::function<void(Rig &)> arrange;
    int code;
    const char *box;          // null: the end of the run's box, the failure text naming the output
    const char *detail = "";  // what that text must say after the reason
};

std::string read_all(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// An output name of `bytes` bytes in the rig's folder.
std::string long_name(const Rig &r, size_t bytes)
{
    return (r.dir / (std::string(bytes - 4, 'n') + ".vob")).string();
}

void expect_failed_run(Rig &r, const SetupCase &c)
{
    const ConvertOptions &o = r.job->options;
    EXPECT_EQ(r.result().errorCode, c.code);
    EXPECT_TRUE(r.result().failureBoxShown);
    EXPECT_EQ(r.engine.conversion().options().runState, OptionsRunState::Closed);
    EXPECT_EQ(r.engine.conversion().container(), nullptr);
    const std::vector<int> ids = r.reporter.ids();
    const std::vector<int> want = {UM_RUN_STATE, UM_MESSAGE_BOX, UM_RUN_STATE};
    ASSERT_EQ(ids, want);
    const auto states = r.reporter.of(UM_RUN_STATE);
    EXPECT_EQ(states[0].wParam, 2);
    EXPECT_EQ(states[0].text, "&Stop");
    EXPECT_EQ(states[1].wParam, 0);
    EXPECT_EQ(states[1].text, "Convert");
    // One box for the failure, whether its own or the end of the run's.
    ASSERT_EQ(r.fake.boxes().size(), 1u);
    EXPECT_EQ(r.fake.boxes()[0].caption, "ERROR");
    const std::string text = conversion_failure_text(o.outputFileName, r.result());
    EXPECT_EQ(text.find("Could not convert to \"" + o.outputFileName + "\": "), 0u) << text;
    EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    EXPECT_EQ(r.fake.boxes()[0].text, c.box ? std::string(c.box) : text);
    EXPECT_TRUE(LogSinks::saved_is_installed());
    EXPECT_EQ(message_box_hook.load(), nullptr);
}

TEST(EngineSetup, EveryRefusalEndsTheRunWithItsCodeAndBox)
{
    const std::string ifo = testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO");
    const std::string vob = testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB");
    const std::vector<SetupCase> cases = {
        {"empty output name", [](Rig &r) { r.job->options.outputFileName.clear(); }, 1, nullptr},
        {"no container for x.xyz",
         [](Rig &r) {
             r.job->options.outputFormat = nullptr;
             r.job->options.outputFileName = (r.dir / "x.xyz").string();
         },
         2, nullptr},
        {"video and audio disabled",
         [](Rig &r) {
             r.job->options.videoDisabled = 1;
             r.job->options.audioDisabled = 1;
         },
         5, nullptr},
        {"numbered container without a number",
         [](Rig &r) {
             r.job->options.outputFormat = nullptr;
             r.job->options.outputFileName = (r.dir / "a.chk").string();
         },
         6, nullptr},
        {"missing folder",
         [](Rig &r) { r.job->options.outputFileName = (r.dir / "none" / "a.vob").string(); }, 7, nullptr,
         ": No such file or directory."},
        {"the IFO", [&](Rig &r) { r.job->options.outputFileName = ifo; }, 7, nullptr,
         "it is a file of the source's folder"},
        {"the VOB through ..",
         [&](Rig &r) {
             r.job->options.outputFileName =
                 fs::path(vob).parent_path().string() + "/../VIDEO_TS/VTS_01_1.VOB";
         },
         7, nullptr},
        {"the VOB through a symlink",
         [&](Rig &r) {
             fs::create_symlink(vob, r.dir / "link.vob");
             r.job->options.outputFileName = (r.dir / "link.vob").string();
         },
         7, nullptr},
        {"/dev/null", [](Rig &r) { r.job->options.outputFileName = "/dev/null"; }, 7, nullptr,
         "it is not a regular file"},
        {"a FIFO",
         [](Rig &r) {
             mkfifo((r.dir / "fifo").c_str(), 0644);
             r.job->options.outputFileName = (r.dir / "fifo").string();
         },
         7, nullptr},
        {"a folder",
         [](Rig &r) {
             fs::create_directories(r.dir / "folder.vob");
             r.job->options.outputFileName = (r.dir / "folder.vob").string();
         },
         7, nullptr},
        {"override entry of two numbers", [](Rig &r) { r.job->options.rcOverrideText = "0,100,2/101,200"; },
         4, nullptr},
        {"AMR-NB has no encoder", [](Rig &r) { r.job->options.audioCodecId = AV_CODEC_ID_AMR_NB; }, 16,
         "Can't found the codec \"73728\""},
        {"AC-3 at 22050 Hz",
         [](Rig &r) {
             convopt_set_audio_codec(&r.job->options, "ac3");
             r.job->options.audioSampleRate = 22050;
         },
         17,
         "Error while opening codec \"ac3\"  - maybe incorrect parameters such as bit_rate, rate, width or "
         "height"},
        {"no channels", [](Rig &r) { r.job->options.audioChannels = 0; }, 33, "Can't resample.  Aborting.\n"},
        {"negative pad band", [](Rig &r) { r.job->options.padTop = -16; }, 18,
         "Pad and crop bands must not be negative, and the crop must leave a picture."},
        {"crop leaving no picture",
         [](Rig &r) {
             convopt_set_frame_size(&r.job->options, "352x288");
             r.job->options.cropLeft = 360;
             r.job->options.cropRight = 360;
         },
         18, "Pad and crop bands must not be negative, and the crop must leave a picture."},
        {"pass 2 without statistics", [](Rig &r) { r.job->options.pass = 2; }, 14,
         "Can't create log filename.", ": No such file or directory."},
        // Names that could never be renamed into place (the temporary names beside them are
        // shortened to fit): refused before the first picture, with the reason. The statistics
        // file's name is the output's with ".ffmpeg2pass-0.log", 18 bytes, after it.
        {"a 256-byte name", [](Rig &r) { r.job->options.outputFileName = long_name(r, 256); }, 7, nullptr,
         ": File name too long."},
        {"pass 1 with a 238-byte name",
         [](Rig &r) {
             r.job->options.pass = 1;
             r.job->options.outputFileName = long_name(r, 238);
         },
         14, "Can't create log filename.", ": File name too long."},
        {"pass 1 with a 255-byte name",
         [](Rig &r) {
             r.job->options.pass = 1;
             r.job->options.outputFileName = long_name(r, 255);
         },
         14, "Can't create log filename.", ": File name too long."},
        {"pass 2 with a 238-byte name",
         [](Rig &r) {
             r.job->options.pass = 2;
             r.job->options.outputFileName = long_name(r, 238);
         },
         14, "Can't create log filename.", ": File name too long."},
        {"AC-3 at 22050 Hz over an existing file",
         [](Rig &r) {
             convopt_set_audio_codec(&r.job->options, "ac3");
             r.job->options.audioSampleRate = 22050;
             std::ofstream(r.out()) << "earlier run";
         },
         17,
         "Error while opening codec \"ac3\"  - maybe incorrect parameters such as bit_rate, rate, width or "
         "height"},
    };
    for (const SetupCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_EQ(r.loaded, 1);
        c.arrange(r);
        const std::string name = r.job->options.outputFileName;
        struct stat before {
        };
        const bool existed = !name.empty() && stat(name.c_str(), &before) == 0;
        const std::string content = existed && S_ISREG(before.st_mode) ? read_all(name) : "";
        r.run();
        expect_failed_run(r, c);
        struct stat after {
        };
        if (existed) {
            ASSERT_EQ(stat(name.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(read_all(name), content);
            }
        } else if (!name.empty()) {
            EXPECT_FALSE(file_exists(name));
        }
        // A failed run leaves no temporary file behind.
        for (const auto &e : fs::directory_iterator(r.dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

// Every file of the folder the title comes from, whatever name leads to it (a hard link elsewhere
// too), is refused as the output and left as it was.
TEST(EngineSetup, EveryFileOfTheSourceFolderIsRefused)
{
    const fs::path copyDir = fs::path(testing::TempDir()) / ("disc-" + std::to_string(getpid()));
    fs::remove_all(copyDir);
    const fs::path disc = copyDir / "VIDEO_TS";
    fs::create_directories(copyDir);
    fs::copy(fs::path(testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO")).parent_path(), disc);
    fs::copy_file(disc / "VTS_01_1.VOB", disc / "VTS_02_1.VOB");
    fs::create_hard_link(disc / "VTS_01_0.BUP", copyDir / "bup-link.vob");
    std::vector<fs::path> outputs = {copyDir / "bup-link.vob"};
    for (const auto &e : fs::directory_iterator(disc))
        outputs.push_back(e.path());
    ASSERT_GE(outputs.size(), 7u);
    for (const fs::path &out : outputs) {
        SCOPED_TRACE(out.string());
        Rig r("MPEG-2 Video Format", (disc / "VTS_01_0.IFO").c_str());
        ASSERT_EQ(r.loaded, 1);
        r.default_clips();
        r.job->options.outputFileName = out.string();
        const std::string before = read_all(out.string());
        r.run();
        EXPECT_EQ(r.result().errorCode, CONVERR_OPEN_OUTPUT);
        EXPECT_EQ(r.result().errorDetail, "it is a file of the source's folder");
        ASSERT_EQ(r.fake.boxes().size(), 1u);
        EXPECT_EQ(r.fake.boxes()[0].text, conversion_failure_text(r.out(), r.result()));
        EXPECT_EQ(read_all(out.string()), before);
    }
    fs::remove_all(copyDir);
}

// The disc's files are found in any case, so an output named as one of them in another case, or as
// a part of the title set not yet there, would be read by every later conversion of the disc in
// place of the disc's own: refused as the disc's files are, with code 7 and its box, whichever case
// the source was opened in.
TEST(EngineSetup, NamesTheDiscLookupWouldTakeForItsFilesAreRefused)
{
    const fs::path copyDir = fs::path(testing::TempDir()) / ("shadow-" + std::to_string(getpid()));
    fs::remove_all(copyDir);
    const fs::path disc = copyDir / "VIDEO_TS";
    fs::create_directories(copyDir);
    fs::copy(fs::path(testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO")).parent_path(), disc);
    std::set<std::string> files;
    for (const auto &e : fs::directory_iterator(disc))
        files.insert(e.path().filename().string());
    for (const char *ifo : {"VIDEO_TS/VTS_01_0.IFO", "video_ts/vts_01_0.ifo"})
        for (const char *name : {"VTS_01_1.vob", "vts_01_0.ifo", "VTS_01_2.VOB", "video_ts.bup"}) {
            SCOPED_TRACE(std::string(ifo) + " into " + name);
            Rig r("MPEG-2 Video Format", (copyDir / ifo).c_str());
            ASSERT_EQ(r.loaded, 1);
            r.default_clips();
            r.job->options.outputFileName = (disc / name).string();
            r.run();
            EXPECT_EQ(r.result().errorCode, CONVERR_OPEN_OUTPUT);
            EXPECT_EQ(r.result().errorDetail, "its name is that of a disc file of the source's folder");
            ASSERT_EQ(r.fake.boxes().size(), 1u);
            EXPECT_EQ(r.fake.boxes()[0].text, conversion_failure_text(r.out(), r.result()));
            std::set<std::string> now;
            for (const auto &e : fs::directory_iterator(disc))
                now.insert(e.path().filename().string());
            EXPECT_EQ(now, files);
        }
    fs::remove_all(copyDir);
}

// What a finished run does to what the output's name stood for: the name itself is replaced, with
// the mode a new file gets, or the replaced file's permission bits (writable for its owner, as the
// read-only file is replaced); what a link pointed to, and other links to the old file, stay as
// they were; no temporary file is left.
TEST(EngineSetup, OutputNameIsReplacedWithoutTouchingWhatItLinkedTo)
{
    const mode_t mask = umask(022);
    umask(mask);
    const mode_t fresh = 0666u & ~mask;
    struct Case {
        const char *name;
        std::function<void(const fs::path &out, const fs::path &other)> arrange;
        mode_t mode;  // of the new output
    } cases[] = {
        {"new file", [](const fs::path &, const fs::path &) {}, fresh},
        {"symlink to a private file",
         [](const fs::path &out, const fs::path &other) {
             std::ofstream(other) << "private";
             chmod(other.c_str(), 0600);
             fs::create_symlink(other, out);
         },
         fresh},
        {"hard link to a private file",
         [](const fs::path &out, const fs::path &other) {
             std::ofstream(other) << "private";
             chmod(other.c_str(), 0600);
             fs::create_hard_link(other, out);
         },
         0600},
        {"read-only file",
         [](const fs::path &out, const fs::path &) {
             std::ofstream(out) << "old";
             chmod(out.c_str(), 0444);
         },
         0644},
        {"private read-only file",
         [](const fs::path &out, const fs::path &) {
             std::ofstream(out) << "old";
             chmod(out.c_str(), 0400);
         },
         0600},
        {"file shared with the group",
         [](const fs::path &out, const fs::path &) {
             std::ofstream(out) << "old";
             chmod(out.c_str(), 0660);
         },
         0660},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r("AVI - Audio-Video Interleaved");
        r.add_clip(0, 1);
        const fs::path out = r.out(), other = r.dir / "private.txt";
        c.arrange(out, other);
        r.run();
        EXPECT_EQ(r.result().errorCode, 0);
        EXPECT_TRUE(r.fake.boxes().empty());
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
        EXPECT_GT(fs::file_size(out), 1000u);
        struct stat sb;
        ASSERT_EQ(stat(out.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, c.mode);
        EXPECT_EQ(sb.st_nlink, 1u);
        if (fs::exists(other)) {
            EXPECT_EQ(read_all(other.string()), "private");
            ASSERT_EQ(stat(other.c_str(), &sb), 0);
            EXPECT_EQ(sb.st_mode & 0777, 0600u);
        }
        for (const auto &e : fs::directory_iterator(r.dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST(EngineSetup, AacOnTheVideoCdProfileFailsAtTheHeader)
{
    Rig r("VideoCD Format", "ntsc/VIDEO_TS/VTS_01_0.IFO", 3);
    convopt_set_audio_codec(&r.job->options, "aac");
    r.run();
    expect_failed_run(
        r, {"aac", nullptr, 22, "Could not write header for output file (incorrect codec parameters ?)"});
}

TEST(EngineSetup, MalformedMatrixCompletesWithTheEncodersOwn)
{
    Rig r;
    r.add_clip(0, 1);
    r.job->options.intraMatrixText = "8,16,x";
    r.job->options.errorFlag = 0;
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(r.job->options.errorFlag, 0);
    EXPECT_FALSE(r.job->options.intraMatrix.has_value());
    EXPECT_EQ(r.reporter.of(UM_RUN_STATE).size(), 3u);
    EXPECT_TRUE(r.fake.boxes().empty());
}

TEST(EngineSetup, PipeNameIsARegularFileAndReadOnlyOutputIsReplaced)
{
    Rig r("AVI - Audio-Video Interleaved");
    r.add_clip(0, 1);
    const fs::path cwd = fs::current_path();
    fs::current_path(r.dir);
    r.job->options.outputFileName = "pipe:1";
    testing::internal::CaptureStdout();
    r.run();
    const std::string printed = testing::internal::GetCapturedStdout();
    fs::current_path(cwd);
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_TRUE(printed.empty());
    ASSERT_TRUE(fs::is_regular_file(r.dir / "pipe:1"));
    EXPECT_GT(fs::file_size(r.dir / "pipe:1"), 0u);

    const std::string ro = (r.dir / "ro.avi").string();
    {
        std::ofstream(ro) << "old";
    }
    chmod(ro.c_str(), 0444);
    r.job->options.outputFileName = ro;
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_GT(fs::file_size(ro), 3u);
    EXPECT_TRUE(r.fake.boxes().empty());
}

TEST(EngineSetup, PassOneStatisticsGoBesideEachOutput)
{
    Rig a("AVI - Audio-Video Interleaved");
    a.add_clip(0, 1);
    const fs::path out = a.dir / "outputs";
    const fs::path elsewhere = a.dir / "elsewhere";
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    const fs::path cwd = fs::current_path();
    fs::current_path(elsewhere);
    a.job->options.pass = 1;
    a.job->options.outputFileName = (out / "a.avi").string();
    a.run();
    EXPECT_EQ(a.result().errorCode, 0);
    a.job->options.outputFormat = nullptr;
    convopt_set_video_codec(&a.job->options, "mpeg1video");
    convopt_set_audio_codec(&a.job->options, "mp2");
    a.job->options.outputFileName = (out / "a.mpg").string();
    a.run();
    fs::current_path(cwd);
    EXPECT_EQ(a.result().errorCode, 0);
    EXPECT_TRUE(fs::exists(out / "a.avi.ffmpeg2pass-0.log"));
    EXPECT_TRUE(fs::exists(out / "a.mpg.ffmpeg2pass-0.log"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Two passes over the longest output name whose statistics file's name still fits the folder.
TEST(EngineSetup, TwoPassesTakeTheLongestNameTheirStatisticsFit)
{
    Rig r("AVI - Audio-Video Interleaved");
    r.add_clip(0, 1);
    const long limit = pathconf(r.dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 30);
    const std::string name = std::string(static_cast<size_t>(limit) - 18 - 4, 'n') + ".avi";
    r.job->options.outputFileName = (r.dir / name).string();
    const std::string stats = OutputFile::StatsFileName(r.job->options.outputFileName, 0);
    ASSERT_EQ(fs::path(stats).filename().string().size(), static_cast<size_t>(limit));
    r.job->options.pass = 1;
    r.run();
    EXPECT_EQ(r.result().errorCode, 0) << r.result().errorDetail;
    EXPECT_TRUE(fs::exists(stats));
    r.job->options.pass = 2;
    r.reopen();
    r.run();
    EXPECT_EQ(r.result().errorCode, 0) << r.result().errorDetail;
    EXPECT_GT(fs::file_size(r.job->options.outputFileName), 1000u);
}

// The statistics file is written with the same care as the output: a link named as it is replaced,
// not followed; a failed first pass leaves the earlier statistics as they were and no temporary file.
TEST(EngineSetup, StatisticsFilesAreReplacedLikeTheOutput)
{
    Rig r("AVI - Audio-Video Interleaved");
    r.add_clip(0, 1);
    r.job->options.pass = 1;
    const fs::path stats = OutputFile::StatsFileName(r.out(), 0), other = r.dir / "private.txt";
    std::ofstream(other) << "private";
    chmod(other.c_str(), 0600);
    fs::create_symlink(other, stats);
    r.run();
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(read_all(other.string()), "private");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(stats)));
    const std::string first = read_all(stats.string());
    EXPECT_FALSE(first.empty());

    // The same pass again, failing at the encoder's open: both files stay the first run's.
    const std::string output = read_all(r.out());
    convopt_set_audio_codec(&r.job->options, "ac3");
    r.job->options.audioSampleRate = 22050;
    r.run();
    EXPECT_EQ(r.result().errorCode, CONVERR_OPEN_ENCODER);
    EXPECT_EQ(read_all(stats.string()), first);
    EXPECT_EQ(read_all(r.out()), output);
    for (const auto &e : fs::directory_iterator(r.dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// Pad colours and picture modes without an encoder.
TEST(EngineSetup, PadColoursAndPictureModes)
{
    struct Colour {
        int rgb, y, cb, cr;
    } colours[] = {
        {0x0000FF, 76, 85, 255}, {0xFF0000, 29, 255, 107}, {0, 0, 128, 128}, {0xFFFFFF, 255, 128, 128}};
    for (const Colour &c : colours) {
        const PadColour p = conv_pad_colour(c.rgb);
        EXPECT_EQ(p.y, c.y) << c.rgb;
        EXPECT_EQ(p.cb, c.cb) << c.rgb;
        EXPECT_EQ(p.cr, c.cr) << c.rgb;
    }
    struct Mode {
        int sw, sh, ew, eh;
        PictureBands b;
        PictureMode mode;
    } modes[] = {
        {720, 576, 704, 576, {0, 0, 8, 8, 0, 0, 0, 0}, PICTURE_CROP},
        {720, 576, 352, 288, {0, 0, 0, 0, 0, 0, 0, 0}, PICTURE_RESCALE},
        {720, 480, 720, 576, {0, 0, 0, 0, 48, 48, 0, 0}, PICTURE_PAD},
        {720, 480, 720, 480, {0, 0, 0, 0, 0, 0, 0, 0}, PICTURE_PASS},
        {720, 480, 352, 288, {0, 0, 8, 8, 0, 0, 0, 0}, PICTURE_RESCALE},
        // Bands at the source's size are applied, never dropped by a shortcut that ignores them:
        // crop bands alone (once pad mode with no pads), crop with pads whose sizes fit the pad rule
        // or the crop rule.
        {720, 480, 720, 480, {40, 0, 0, 0, 0, 0, 0, 0}, PICTURE_RESCALE},
        {720, 480, 720, 480, {0, 0, 40, 40, 0, 0, 0, 0}, PICTURE_RESCALE},
        {720, 480, 720, 520, {20, 20, 0, 0, 20, 20, 0, 0}, PICTURE_RESCALE},
        {720, 480, 720, 440, {20, 20, 0, 0, 20, 20, 0, 0}, PICTURE_RESCALE},
        {720, 480, 720, 440, {20, 20, 0, 0, 0, 0, 0, 0}, PICTURE_CROP},
        {720, 480, 736, 480, {0, 0, 0, 0, 0, 0, 8, 8}, PICTURE_PAD},
    };
    for (const Mode &m : modes)
        EXPECT_EQ(conv_picture_mode(m.sw, m.sh, m.ew, m.eh, m.b), m.mode) << m.ew << "x" << m.eh;
}

// What the set-up says about the options, from their application through the header, reaches the
// capture slot (the codec log window) once per run, and the saved one is back afterwards. Options
// the library no longer has leave the job without an error once the run succeeded.
TEST(EngineSetup, OptionWarningsGoToTheCodecLogOncePerRun)
{
    Rig r;
    r.add_clip(0, 1);
    // An option of the MP3 encoder, which the MPEG-2 profile's mp2 encoder lacks.
    ConvertOptions &o = r.job->options;
    o.codecDefaults.emplace();
    av_dict_set(o.codecDefaults->dict_ptr(), "joint_stereo", "1", 0);
    o.codecOptionNames.push_back("joint_stereo");
    o.meThreshold = 5;
    o.mbThreshold = 3;
    o.intraQuantBias = 96;
    o.meMethod = 4;  // phods
    convopt_set_named_option(&o, "er", "1");
    convopt_set_named_option(&o, "vlc", "1");
    o.errorFlag = 1;
    o.errorText = "a stale error";
    r.run();
    // The job's record is only read; the run's own copy of it ends without an error.
    EXPECT_EQ(r.result().errorCode, 0);
    EXPECT_EQ(r.engine.conversion().options().errorFlag, 0);
    EXPECT_EQ(r.engine.conversion().options().errorText, "");
    EXPECT_EQ(o.errorText, "a stale error");
    const char *said[] = {"joint_stereo",      "Motion estimation threshold",        "Macroblock threshold",
                          "Quantiser bias",    "Motion estimation method \"phods\"", "Codec option 'er'",
                          "Codec option 'vlc'"};
    for (const char *text : said) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(LogSinks::captured_has(text));
        EXPECT_FALSE(LogSinks::saved_has(text));
        std::lock_guard<std::mutex> g(LogSinks::lock());
        EXPECT_EQ(std::count_if(LogSinks::captured().begin(), LogSinks::captured().end(),
                                [&](const std::string &l) { return l.find(text) != std::string::npos; }),
                  1);
    }
    EXPECT_TRUE(LogSinks::saved_is_installed());
}

}  // namespace

namespace {

// ffprobe's display aspect of the output's video ("4:3" read as 1.333...); 0 when it says none.
double display_aspect(const std::string &file)
{
    const std::string text = testfx::run_command("ffprobe -v error -select_streams v -show_entries "
                                                 "stream=display_aspect_ratio -of csv=p=0 " +
                                                 testfx::shell_quote(file))
                                 .out;
    int x = 0, y = 0;
    return std::sscanf(text.c_str(), "%d:%d", &x, &y) == 2 && y > 0 ? double(x) / y : 0.0;
}

}  // namespace

// Without an aspect of the user's, the output shows the title's display aspect: what the crop
// bands leave of the source picture keeps its shape through the scaling, and pads add to it. An
// aspect the user sets is the output's as given.
TEST(EngineSetup, OutputsKeepTheSourcesShapeThroughCropScaleAndPad)
{
    const struct {
        const char *name, *profile, *ifo;
        std::function<void(ConvertOptions &)> arrange;
        double aspect;
    } cases[] = {
        {"4:3", "AVI - Audio-Video Interleaved", "ntsc/VIDEO_TS/VTS_01_0.IFO", [](ConvertOptions &) {},
         4.0 / 3},
        {"16:9", "AVI - Audio-Video Interleaved", "lpcm/VIDEO_TS/VTS_01_0.IFO", [](ConvertOptions &) {},
         16.0 / 9},
        {"PAL scaled to 720x480", "AVI - Audio-Video Interleaved", "pal/VIDEO_TS/VTS_01_0.IFO",
         [](ConvertOptions &) {}, 4.0 / 3},
        // 704 of 720 columns scaled into 640x360, 60 rows of pad above and below: the picture keeps
        // (4/3) x (704/720) and fills three quarters of the height.
        {"cropped, scaled and padded", "AVI - Audio-Video Interleaved", "ntsc/VIDEO_TS/VTS_01_0.IFO",
         [](ConvertOptions &o) {
             convopt_set_frame_size(&o, "640x360");
             o.cropLeft = o.cropRight = 8;
             o.padTop = o.padBottom = 60;
         },
         4.0 / 3 * 704 / 720 * 360 / 480},
        // 16:9 letterboxed into a 4:3 MPEG-2 picture.
        {"16:9 letterboxed", "MPEG-2 Video Format", "lpcm/VIDEO_TS/VTS_01_0.IFO",
         [](ConvertOptions &o) {
             convopt_set_frame_size(&o, "720x360");
             o.padTop = o.padBottom = 60;
         },
         4.0 / 3},
        {"typed 1.85", "AVI - Audio-Video Interleaved", "ntsc/VIDEO_TS/VTS_01_0.IFO",
         [](ConvertOptions &o) { convopt_set_aspect(&o, "1.85"); }, 1.85},
        {"typed 1.85 in MPEG-1", "MPEG-1 Video Format", "lpcm/VIDEO_TS/VTS_01_0.IFO",
         [](ConvertOptions &o) { convopt_set_aspect(&o, "1.85"); }, 1.85},
        {"typed 16:9 over a 4:3 title", "MPEG-2 Video Format", "ntsc/VIDEO_TS/VTS_01_0.IFO",
         [](ConvertOptions &o) { convopt_set_aspect(&o, "16:9"); }, 16.0 / 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        REQUIRE_FIXTURE(testfx::fixture_path(c.ifo));
        Rig r(c.profile, c.ifo, 3);
        ASSERT_TRUE(r.loaded);
        c.arrange(r.job->options);
        ASSERT_EQ(r.job->options.errorFlag, 0);
        r.add_clip(0, 1);
        r.run();
        ASSERT_EQ(r.result().errorCode, 0);
        const double got = display_aspect(r.out());
        EXPECT_NEAR(got, c.aspect, c.aspect * 0.02) << got;
    }
}
