// convert_title from the command line on the generated NTSC title: the frame count and the tapped
// pictures of a 2 s clip, and for every profile an output that agrees with the ffmpeg tool run
// with the options convert_title prints for it. Then what happens to the files named as output:
// links, the source's own files, a file-size limit, a missing folder, runs that race for one name,
// a run that converts nothing, and clip times that are not whole seconds; the mode of a replaced
// file, names at the folder's length limit, runs cut short by a signal, names the disc's lookups
// would read as its own files; and the arguments the tool refuses.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

const std::string kIfo = "ntsc/VIDEO_TS/VTS_01_0.IFO";

std::string last_line(const std::string &text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// codecs, size, display aspect and rate of both streams.
std::string summary(const std::string &file)
{
    return run_command(
               "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
               "display_aspect_ratio,sample_rate,channels -of csv=p=0 " +
               shell_quote(file))
        .out;
}

struct Dir {
    fs::path path;
    Dir()
    {
        path = fs::path(testing::TempDir()) / ("convert_title-" + std::to_string(getpid()) +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

// At 25 a second, on the PAL title, whose AVI is 720x576 at 25.
TEST(ConvertTitle, TwoSecondsGiveFiftyPictures)
{
    Dir d;
    const std::string yuv = (d.path / "tap.yuv").string();
    const CommandResult r = run_command(std::string(CONVERT_TITLE) + " " +
                                        shell_quote(fixture_path("pal/VIDEO_TS/VTS_01_0.IFO")) +
                                        " --profile 0 --rate 2 --clip 0-2 --yuv " + shell_quote(yuv) +
                                        " --out " + shell_quote((d.path / "out.avi").string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(last_line(r.out).substr(0, 10), "frames=50 ");
    EXPECT_EQ(fs::file_size(yuv), 50u * 720 * 576 * 3 / 2);
}

TEST(ConvertTitle, EveryProfileAgreesWithTheFfmpegTool)
{
    Dir d;
    const std::string vob = fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB");
    const int rates[7] = {2, 2, 2, 2, 3, 3, 2};
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        const std::string base = std::string(CONVERT_TITLE) + " " + shell_quote(fixture_path(kIfo)) +
                                 " --profile " + std::to_string(p);
        std::string args = run_command(base + " --ffmpeg-args").out;
        ASSERT_FALSE(args.empty());
        args = last_line(args);
        const std::string ext =
            args.substr(args.rfind("-f ") + 3, args.find(' ', args.rfind("-f ") + 3) - args.rfind("-f ") - 3);
        const std::string ff = (d.path / ("ff." + ext)).string(), ct = (d.path / ("ct." + ext)).string();
        ASSERT_EQ(run_command("ffmpeg -v error -nostdin -y -i " + shell_quote(vob) + " -t 2 " + args + " " +
                              shell_quote(ff))
                      .status,
                  0);
        ASSERT_EQ(run_command(base + " --rate " + std::to_string(rates[p]) + " --clip 0-2 --out " +
                              shell_quote(ct) + " >/dev/null")
                      .status,
                  0);
        const std::string want = summary(ff), got = summary(ct);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(got, want);
    }
}

// convert_title with `args`, standard error folded into the output.
CommandResult convert(const std::string &ifo, const std::string &args, const std::string &prefix = "")
{
    return run_command(prefix + "exec " + std::string(CONVERT_TITLE) + " " + shell_quote(ifo) + " " + args +
                       " 2>&1");
}

std::set<std::string> names_in(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A failure as the shell sees it: a status of its own, not a signal's (128 and up).
void expect_failure(const CommandResult &r, const std::string &reason)
{
    EXPECT_GT(r.status, 0) << r.out;
    EXPECT_LT(r.status, 128) << r.out;
    EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
}

// The pictures of a raw 4:2:0 file of `width` x `height`, and how many of them repeat the one before.
struct Pictures {
    size_t count = 0, repeated = 0, leftover = 0;
};
Pictures count_pictures(const std::string &yuv, size_t width, size_t height)
{
    const std::vector<uint8_t> bytes = read_file(yuv);
    const size_t size = width * height * 3 / 2;
    Pictures p;
    p.count = bytes.size() / size;
    p.leftover = bytes.size() % size;
    for (size_t i = 1; i < p.count; ++i)
        if (std::equal(bytes.begin() + (i - 1) * size, bytes.begin() + i * size, bytes.begin() + i * size))
            ++p.repeated;
    return p;
}

// Without --rate the session delivers the title's own rate: the NTSC title reaches the NTSC
// VideoCD picture for picture (its 300 pictures, none repeated), where 25 a second would repeat
// about one picture in six to fill 29.97 and drop as many. The PAL title goes into a PAL VideoCD
// (352x288 at 25) picture for picture too; a rate given still wins.
TEST(ConvertTitle, DefaultRateIsTheTitlesOwn)
{
    Dir d;
    const auto run = [&](const std::string &disc, const std::string &rate) {
        const std::string yuv = (d.path / (disc + rate + ".yuv")).string();
        const CommandResult r =
            convert(fixture_path(disc + "/VIDEO_TS/VTS_01_0.IFO"),
                    "--profile 4" + (rate.empty() ? "" : " --rate " + rate) + " --yuv " + shell_quote(yuv) +
                        " --out " + shell_quote((d.path / (disc + rate + ".mpg")).string()));
        EXPECT_EQ(r.status, 0) << r.out;
        return yuv;
    };
    const Pictures ntsc = count_pictures(run("ntsc", ""), 352, 240);
    ASSERT_EQ(ntsc.leftover, 0u);
    ASSERT_EQ(ntsc.count, 300u);
    EXPECT_EQ(ntsc.repeated, 0u);

    const Pictures at25 = count_pictures(run("ntsc", "2"), 352, 240);
    ASSERT_EQ(at25.leftover, 0u);
    ASSERT_GE(at25.count, 299u);
    EXPECT_GT(at25.repeated, 40u);

    const std::string pal = run("pal", ""), pal25 = run("pal", "2");
    const Pictures p = count_pictures(pal, 352, 288);
    ASSERT_EQ(p.leftover, 0u);
    ASSERT_EQ(p.count, 150u);
    EXPECT_EQ(p.repeated, 0u);
    EXPECT_TRUE(read_file(pal) == read_file(pal25));
}

// Every profile with video shows the title's display aspect, 4:3 or 16:9 (ffprobe's display
// aspect). MPEG-1 can only say the samples' shape as one of fourteen fixed values: its outputs come
// within 3 % (100:73 for 4:3 at 720x480, 704:405 for 16:9 at 352x240), the others within 2 %.
TEST(ConvertTitle, EveryProfileShowsTheTitlesDisplayAspect)
{
    Dir d;
    const struct {
        const char *disc;
        double aspect;
    } titles[] = {{"ntsc", 4.0 / 3}, {"pal", 4.0 / 3}, {"lpcm", 16.0 / 9}};
    for (const auto &t : titles) {
        const std::string ifo = fixture_path(std::string(t.disc) + "/VIDEO_TS/VTS_01_0.IFO");
        REQUIRE_FIXTURE(ifo);
        for (int p = 0; p < 6; ++p) {
            SCOPED_TRACE(std::string(t.disc) + " profile " + std::to_string(p));
            const std::string out = (d.path / (std::string(t.disc) + std::to_string(p))).string();
            const CommandResult r =
                convert(ifo, "--profile " + std::to_string(p) + " --clip 0-1 --out " + shell_quote(out));
            ASSERT_EQ(r.status, 0) << r.out;
            const std::string probed = run_command("ffprobe -v error -select_streams v -show_entries "
                                                   "stream=codec_name,display_aspect_ratio -of csv=p=0 " +
                                                   shell_quote(out))
                                           .out;
            char codec[32] = {};
            int x = 0, y = 0;
            ASSERT_EQ(std::sscanf(probed.c_str(), "%31[^,],%d:%d", codec, &x, &y), 3) << probed;
            ASSERT_GT(y, 0) << probed;
            const double tolerance = std::string(codec) == "mpeg1video" ? 0.03 : 0.02;
            EXPECT_NEAR(double(x) / y, t.aspect, t.aspect * tolerance) << probed;
        }
    }
}

TEST(ConvertTitleOutput, SymlinkToAPrivateFileIsReplacedNotFollowed)
{
    Dir d;
    const fs::path secret = d.path / "secret.avi", link = d.path / "out.avi";
    write_file(secret.string(), {'k', 'e', 'e', 'p'});
    chmod(secret.c_str(), 0600);
    fs::create_symlink(secret, link);
    const CommandResult r =
        convert(fixture_path(kIfo), "--profile 0 --clip 0-1 --out " + shell_quote(link.string()));
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat sb;
    ASSERT_EQ(stat(secret.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(secret.string()), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(link), 1000u);
    EXPECT_EQ(names_in(d.path), (std::set<std::string>{"out.avi", "secret.avi"}));
}

TEST(ConvertTitleOutput, EveryFileOfTheSourceFolderIsRefused)
{
    Dir d;
    const fs::path disc = d.path / "VIDEO_TS";
    fs::copy(fs::path(fixture_path(kIfo)).parent_path(), disc);
    // Another title set's VOB beside the one converted.
    fs::copy_file(disc / "VTS_01_1.VOB", disc / "VTS_02_1.VOB");
    const std::set<std::string> files = names_in(disc);
    ASSERT_GE(files.size(), 6u);
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> before = read_file((disc / name).string());
        const CommandResult r =
            convert((disc / "VTS_01_0.IFO").string(),
                    "--profile 2 --clip 0-1 --out " + shell_quote((disc / name).string()));
        expect_failure(r, "it is a file of the source's folder");
        EXPECT_TRUE(read_file((disc / name).string()) == before);
    }
    EXPECT_EQ(names_in(disc), files);
}

TEST(ConvertTitleOutput, AReplacedFileKeepsItsModeAndLongNamesWork)
{
    Dir d;
    // The folder's limit (255 on the usual file systems): names up to it must work, although the
    // temporary file beside them cannot be named NAME.tmp-XXXXXX.
    const long limit = pathconf(d.path.c_str(), _PC_NAME_MAX);
    ASSERT_GE(limit, 14);
    struct Case {
        const char *what;
        size_t length;  // of the output's name
        int oldMode;    // of a file already there, -1 for none
    } cases[] = {
        {"private file replaced", 10, 0600},
        {"read-only file of the group replaced", 10, 0440},
        {"file of every mode but execution", 10, 0666},
        {"250-byte name", 250, -1},
        {"name at the folder's limit", static_cast<size_t>(limit), -1},
        {"private file with a name at the limit", static_cast<size_t>(limit), 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string(c.length - 4, 'n') + ".avi";
        const fs::path out = d.path / name;
        if (c.oldMode >= 0) {
            write_file(out.string(), {'o', 'l', 'd'});
            ASSERT_EQ(chmod(out.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        const CommandResult r =
            convert(fixture_path(kIfo), "--profile 0 --clip 0-1 --out " + shell_quote(out.string()));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(names_in(d.path), std::set<std::string>{name});
        struct stat sb;
        ASSERT_EQ(stat(out.c_str(), &sb), 0);
        EXPECT_GT(sb.st_size, 1000);
        // Made writable for its owner, as a read-only file is replaced.
        if (c.oldMode >= 0)
            EXPECT_EQ(sb.st_mode & 07777, static_cast<mode_t>(c.oldMode | 0200));
        fs::remove(out);
    }
}

// convert_title started as a child with `args`, its output into `log`, and signalled with `sig`
// while it writes its pictures into a pipe: the test reads one picture, so the run is known to be
// past its output's creation, signals it, and reads on to the end of the pictures (the run must
// not wait on a full pipe while it stops). The child's wait status.
int signal_mid_run(const std::vector<std::string> &args, const fs::path &fifo, const fs::path &log, int sig)
{
    if (mkfifo(fifo.c_str(), 0600) != 0)
        return -1;
    std::vector<std::string> argv = {CONVERT_TITLE};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--yuv");
    argv.push_back(fifo.string());
    std::vector<char *> raw;
    for (std::string &a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(raw[0], raw.data());
        _exit(127);
    }
    // Not blocking, so that a child that never opens the pipe cannot hang the test.
    const int pictures = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::vector<char> buffer(720 * 480 * 3 / 2);
    size_t got = 0;
    bool signalled = false;
    for (;;) {
        if (!signalled && got >= buffer.size()) {
            kill(child, sig);
            signalled = true;
        }
        const ssize_t n = read(pictures, buffer.data(), signalled ? buffer.size() : buffer.size() - got);
        if (n > 0) {
            got += signalled ? 0 : static_cast<size_t>(n);
            continue;
        }
        // End of the pictures once the child had the pipe open; before that, its end of run.
        if (n == 0 && got > 0)
            break;
        siginfo_t ended{};
        if (n == 0 && waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == child)
            break;
        pollfd p{pictures, POLLIN, 0};
        poll(&p, 1, 50);
    }
    close(pictures);
    int status = 0;
    waitpid(child, &status, 0);
    return signalled ? status : -1;
}

TEST(ConvertTitleOutput, ASignalMidRunLeavesNoFileAndTheOldOutputAsItWas)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(sig) + (existing ? " over an existing output" : ""));
            Dir d;
            const fs::path out = d.path / "out.avi",
                           log = d.path.parent_path() / (d.path.filename().string() + ".log");
            if (existing)
                write_file(out.string(), {'o', 'l', 'd'});
            const int status = signal_mid_run({fixture_path(kIfo), "--profile", "0", "--out", out.string()},
                                              d.path / "pictures.yuv", log, sig);
            const std::string said = read_text(log.string());
            fs::remove(log);
            ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << said;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << said;
            EXPECT_NE(said.find("nothing was written"), std::string::npos) << said;
            // Neither a temporary file nor a half output; the pipe the pictures went into stays.
            std::set<std::string> want = {"pictures.yuv"};
            if (existing)
                want.insert("out.avi");
            EXPECT_EQ(names_in(d.path), want);
            if (existing)
                EXPECT_EQ(read_text(out.string()), "old");
        }
    }
}

TEST(ConvertTitleOutput, NamesTheDiscLookupWouldReadAsItsOwnAreRefused)
{
    Dir d;
    const fs::path disc = d.path / "VIDEO_TS";
    fs::copy(fs::path(fixture_path(kIfo)).parent_path(), disc);
    const std::set<std::string> files = names_in(disc);
    const std::vector<uint8_t> vob = read_file((disc / "VTS_01_1.VOB").string());
    struct Case {
        const char *option, *name, *reason;
    } cases[] = {
        // A part of the title set in another case, and one that does not exist yet: either would be
        // read as part of the title by the next conversion of this disc.
        {"--out", "VTS_01_1.vob", "its name is that of a disc file of the source's folder"},
        {"--out", "vts_01_0.ifo", "its name is that of a disc file of the source's folder"},
        {"--out", "Video_TS.bup", "its name is that of a disc file of the source's folder"},
        {"--out", "VTS_01_2.VOB", "its name is that of a disc file of the source's folder"},
        {"--yuv", "VTS_01_1.VOB", "it is a file of the source's folder"},
        {"--yuv", "vts_01_1.vob", "its name is that of a disc file of the source's folder"},
        {"--yuv", "VTS_01_2.VOB", "its name is that of a disc file of the source's folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.name);
        std::string args = "--profile 3 --clip 0-1 ";
        if (std::string(c.option) == "--yuv")
            args += "--out " + shell_quote((d.path / "out.vob").string()) + " ";
        args += std::string(c.option) + " " + shell_quote((disc / c.name).string());
        expect_failure(convert((disc / "VTS_01_0.IFO").string(), args), c.reason);
        EXPECT_EQ(names_in(disc), files);
        EXPECT_TRUE(read_file((disc / "VTS_01_1.VOB").string()) == vob);
        EXPECT_FALSE(fs::exists(d.path / "out.vob"));
    }
    // A name of no disc file's form may still go beside the disc's files, and the disc still reads
    // whole afterwards: 2 s at 25 pictures a second.
    const CommandResult beside =
        convert((disc / "VTS_01_0.IFO").string(),
                "--profile 3 --clip 0-1 --out " + shell_quote((disc / "VTS_01.vob").string()));
    EXPECT_EQ(beside.status, 0) << beside.out;
    const CommandResult again =
        convert((disc / "VTS_01_0.IFO").string(),
                "--profile 0 --rate 2 --clip 0-2 --out " + shell_quote((d.path / "again.avi").string()));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(last_line(again.out).substr(0, 10), "frames=50 ");
}

// The disc's lookups ignore case, so a file named as one of a disc's own in another case, or as a
// part it does not have, would be read in place of the disc's file by its next conversion: no such
// name is written into any folder that holds a disc's IFO files, the source's or another. A
// folder without them takes it.
TEST(ConvertTitleOutput, NoDiscFileNameIsWrittenIntoAnyDiscsFolder)
{
    Dir d;
    const fs::path other = d.path / "other" / "VIDEO_TS", plain = d.path / "plain";
    fs::create_directories(other.parent_path());
    fs::create_directories(plain);
    fs::copy(fs::path(fixture_path("pal/VIDEO_TS/VTS_01_0.IFO")).parent_path(), other);
    const std::set<std::string> files = names_in(other);
    for (const char *name : {"vts_01_1.vob", "VTS_01_2.VOB", "video_ts.ifo", "Vts_01_0.Bup"}) {
        SCOPED_TRACE(name);
        expect_failure(convert(fixture_path(kIfo),
                               "--profile 3 --clip 0-1 --out " + shell_quote((other / name).string())),
                       "its name is that of a disc file of the folder it is written to");
        EXPECT_EQ(names_in(other), files);
    }
    const CommandResult taken = convert(
        fixture_path(kIfo), "--profile 3 --clip 0-1 --out " + shell_quote((plain / "vts_01_1.vob").string()));
    EXPECT_EQ(taken.status, 0) << taken.out;
    EXPECT_TRUE(fs::exists(plain / "vts_01_1.vob"));
}

// An earlier output named vts_01_1.vob beside the disc's VTS_01_1.VOB (written by another program,
// or before such names were refused): opened by a lower-case IFO name, the title is still read
// from the disc's own file, the one whose size the IFO gives, and converts whole.
TEST(ConvertTitleOutput, AShadowBesideTheDiscsFileIsNotRead)
{
    Dir d;
    const fs::path disc = d.path / "VIDEO_TS";
    fs::copy(fs::path(fixture_path(kIfo)).parent_path(), disc);
    const std::vector<uint8_t> shadow = read_file(fixture_path("pal/VIDEO_TS/VTS_01_1.VOB"));
    ASSERT_FALSE(shadow.empty());
    ASSERT_TRUE(write_file((disc / "vts_01_1.vob").string(), shadow));
    const std::string args = "--profile 0 --clip 0-3 --out ";
    const CommandResult whole =
        convert(fixture_path(kIfo), args + shell_quote((d.path / "whole.avi").string()));
    ASSERT_EQ(whole.status, 0) << whole.out;
    for (const char *ifo : {"video_ts/vts_01_0.ifo", "VIDEO_TS/VTS_01_0.IFO"}) {
        SCOPED_TRACE(ifo);
        const CommandResult r =
            convert((d.path / ifo).string(), args + shell_quote((d.path / "copy.avi").string()));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("[Information]"), std::string::npos) << r.out;
        EXPECT_EQ(last_line(r.out).substr(0, 10), last_line(whole.out).substr(0, 10));
        EXPECT_TRUE(read_file((d.path / "copy.avi").string()) == read_file((d.path / "whole.avi").string()));
    }
}

TEST(ConvertTitleArguments, BadArgumentsExitWithStatusTwoAndSayWhatIsWrong)
{
    Dir d;
    const std::string ifo =
        shell_quote(fixture_path(kIfo)) + " --out " + shell_quote((d.path / "x.avi").string());
    struct Case {
        std::string args, message;
    } cases[] = {
        {ifo + " --profile 0 --title abc", "--title takes a title number from 0, not \"abc\""},
        {ifo + " --profile 0 --title 1x", "--title takes a title number from 0, not \"1x\""},
        {ifo + " --profile 0 --title -1", "--title takes a title number from 0, not \"-1\""},
        {ifo + " --profile 0 --title 2147483648", "--title takes a title number from 0, not \"2147483648\""},
        {ifo + " --profile 0 --title ''", "--title takes a title number from 0, not \"\""},
        {ifo + " --profile 0 --title 2", "has 2 titles (0 to 1)"},
        {ifo + " --profile 0 --rate x", "--rate takes a frame rate index from 0 to 4, not \"x\""},
        {ifo + " --profile 0 --rate 99", "--rate takes a frame rate index from 0 to 4, not \"99\""},
        {ifo + " --profile 0 --rate 5", "--rate takes a frame rate index from 0 to 4, not \"5\""},
        {ifo + " --profile 0 --audio one", "--audio takes a track number from 0, not \"one\""},
        {ifo + " --profile 0 --audio 0x1", "--audio takes a track number from 0, not \"0x1\""},
        {ifo + " --profile 0 --title", "--title needs a value"},
        {ifo + " --profile 0 --frobnicate 3", "unknown argument \"--frobnicate\""},
        {ifo, "--profile is required"},
        {ifo + " --profile 7", "no profile \"7\""},
        {ifo + " --profile 1x", "no profile \"1x\""},
        {ifo + " --profile 'No such profile'", "no profile \"No such profile\""},
        {"--profile 0 " + ifo, "the first argument is PATH.IFO, not \"--profile\""},
        {"", "usage: convert_title PATH.IFO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const CommandResult r = run_command("exec " + std::string(CONVERT_TITLE) + " " + c.args + " 2>&1");
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(names_in(d.path).empty());
    }
    const CommandResult help = run_command("exec " + std::string(CONVERT_TITLE) + " --help 2>/dev/null");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: convert_title PATH.IFO --profile NAME|INDEX", 0), 0u) << help.out;
}

TEST(ConvertTitleArguments, ATitleThatDoesNotOpenSaysWhy)
{
    Dir d;
    const fs::path noVobs = d.path / "novobs";
    fs::create_directories(noVobs);
    fs::copy_file(fixture_path(kIfo), noVobs / "VTS_01_0.IFO");
    struct Case {
        std::string ifo, reason;
    } cases[] = {
        {(d.path / "missing.IFO").string(), "No such file or directory"},
        {"", "No such file or directory"},
        {fixture_path("ntsc/VIDEO_TS/VTS_01_1.VOB"), "is not a title set's IFO that can be read"},
        {(noVobs / "VTS_01_0.IFO").string(), "no VOB file of the title set beside"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ifo);
        expect_failure(convert(c.ifo, "--profile 0 --out " + shell_quote((d.path / "x.avi").string())),
                       c.reason);
        EXPECT_FALSE(fs::exists(d.path / "x.avi"));
    }
}

TEST(ConvertTitleOutput, FileSizeLimitEndsTheRunWithItsReason)
{
    Dir d;
    const fs::path out = d.path / "big.avi";
    const CommandResult r = convert(
        fixture_path(kIfo), "--profile 0 --clip 0-2 --out " + shell_quote(out.string()), "ulimit -f 40; ");
    expect_failure(r, "File too large");
    EXPECT_TRUE(names_in(d.path).empty());
}

TEST(ConvertTitleOutput, RunsThatConvertNothingOrCannotWriteFail)
{
    Dir d;
    struct Case {
        const char *name, *args, *reason;
    } cases[] = {
        {"clip past the end", "--clip 20-30 --out OUT/past.avi", "nothing was converted"},
        {"missing folder", "--clip 0-1 --out OUT/none/x.avi", "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.args;
        args.replace(args.find("OUT"), 3, shell_quote(d.path.string()));
        expect_failure(convert(fixture_path(kIfo), "--profile 0 " + args), c.reason);
        EXPECT_TRUE(names_in(d.path).empty());
    }
}

TEST(ConvertTitleOutput, ClipTimesMustBeWholeSeconds)
{
    Dir d;
    for (const char *clip : {"-5-3", "1--3", "a-b", "1.5-3", "3-1", "4294967296-4294967297", "1-"}) {
        SCOPED_TRACE(clip);
        const CommandResult r =
            convert(fixture_path(kIfo), std::string("--profile 0 --clip ") + clip + " --out " +
                                            shell_quote((d.path / "x.avi").string()));
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(names_in(d.path).empty());
    }
}

TEST(ConvertTitleOutput, RunsRacingForOneNameLeaveOneWholeRun)
{
    Dir d;
    const fs::path refs = d.path / "refs", race = d.path / "race";
    fs::create_directories(refs);
    fs::create_directories(race);
    // Four different clips, so that a file mixed of two runs shows.
    const char *clips[4] = {"0-1", "1-2", "2-3", "3-5"};
    std::vector<std::vector<uint8_t>> want;
    for (int i = 0; i < 4; ++i) {
        const std::string ref = (refs / ("r" + std::to_string(i) + ".avi")).string();
        ASSERT_EQ(convert(fixture_path(kIfo),
                          std::string("--profile 0 --clip ") + clips[i] + " --out " + shell_quote(ref))
                      .status,
                  0);
        want.push_back(read_file(ref));
        ASSERT_GT(want.back().size(), 1000u);
    }
    ASSERT_NE(want[0], want[1]);
    const std::string out = shell_quote((race / "same.avi").string());
    std::string script;
    for (const char *clip : clips)
        script += std::string(CONVERT_TITLE) + " " + shell_quote(fixture_path(kIfo)) +
                  " --profile 0 --clip " + clip + " --out " + out + " >/dev/null 2>&1 & ";
    ASSERT_EQ(run_command(script + "wait").status, 0);
    EXPECT_EQ(names_in(race), std::set<std::string>{"same.avi"});
    const std::vector<uint8_t> got = read_file((race / "same.avi").string());
    EXPECT_TRUE(std::find(want.begin(), want.end(), got) != want.end()) << got.size() << " bytes";
}

TEST(ConvertTitleOutput, ConvertAllReachesTheLastPictureOfAShortTitle)
{
    Dir d;
    const std::string ifo = fixture_path("short/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ifo);
    const std::string out = (d.path / "short.avi").string();
    const CommandResult r = convert(ifo, "--profile 0 --rate 2 --out " + shell_quote(out));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string counted = run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                            "stream=nb_read_frames -of csv=p=0 " +
                                            shell_quote(out))
                                    .out;
    // 2.6 s at 25 fps: 65 pictures (64 leaves room for the encoder's last B picture).
    EXPECT_GE(std::atoi(counted.c_str()), 64) << counted;
}

// A damaged copy: one sector in the middle of the title's VOB zeroed. The conversion keeps nearly
// every picture of the undamaged one (the reader steps over the one sector instead of jumping
// ahead) and says that it skipped something.
TEST(ConvertTitleOutput, AZeroedSectorCostsAlmostNoPicturesAndIsReported)
{
    Dir d;
    const fs::path disc = d.path / "damaged" / "VIDEO_TS";
    fs::create_directories(disc.parent_path());
    fs::copy(fs::path(fixture_path(kIfo)).parent_path(), disc);
    const fs::path vob = disc / "VTS_01_1.VOB";
    std::vector<uint8_t> bytes = read_file(vob.string());
    ASSERT_GT(bytes.size(), 2048u * 100);
    const size_t middle = bytes.size() / 2048 / 2 * 2048;
    std::fill(bytes.begin() + middle, bytes.begin() + middle + 2048, 0);
    write_file(vob.string(), bytes);

    auto pictures = [](const std::string &file) {
        return std::atoi(run_command("ffprobe -v error -count_frames -select_streams v -show_entries "
                                     "stream=nb_read_frames -of csv=p=0 " +
                                     shell_quote(file))
                             .out.c_str());
    };
    const std::string whole = (d.path / "whole.avi").string(), damaged = (d.path / "damaged.avi").string();
    const CommandResult a = convert(fixture_path(kIfo), "--profile 0 --out " + shell_quote(whole));
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_EQ(a.out.find("skipped"), std::string::npos) << a.out;
    const CommandResult b =
        convert((disc / "VTS_01_0.IFO").string(), "--profile 0 --out " + shell_quote(damaged));
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("The source is damaged: 1 sector could not be read and was skipped"),
              std::string::npos)
        << b.out;
    const int expected = pictures(whole), got = pictures(damaged);
    ASSERT_GT(expected, 200);
    EXPECT_GE(got * 100, expected * 98) << got << " of " << expected;
}

}  // namespace
