// What convert_title and titleinfo refuse at once rather than do unsafely: empty file names, an IFO
// that is a FIFO or anything else but a regular file (a FIFO would have them wait for a writer
// for ever), titleinfo's options, and names too long to take their place once written. Then the
// pictures' file (--yuv), written as the output is: a link there replaced, not followed; a file
// there keeping its permission bits, and staying as it was when the run fails or is interrupted.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using namespace testfx;
namespace fs = std::filesystem;

namespace {

const std::string kIfo = "ntsc/VIDEO_TS/VTS_01_0.IFO";

std::set<std::string> names_in(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

struct Dir {
    fs::path path;
    Dir()
    {
        path = fs::path(testing::TempDir()) / ("refusals-" + std::to_string(getpid()) +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

// `tool` with `args` run in `cwd`, standard error folded into the output, ended by the harness
// after `seconds` (status 124 then).
CommandResult run_tool(const std::string &tool, const std::string &args, const fs::path &cwd, double seconds)
{
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.1f", seconds);
    return run_command("cd " + shell_quote(cwd.string()) + " && exec timeout -k 1 " + limit + " " + tool +
                       " " + args + " 2>&1");
}

// The seconds `tool` takes to start and refuse an IFO that does not exist, the slowest of three:
// what the machine's load makes of the tool's own start-up.
double start_up_seconds(const std::string &tool, const std::string &args, const fs::path &cwd)
{
    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const CommandResult r = run_tool(tool, args, cwd, 60);
        EXPECT_EQ(r.status, 1) << r.out;
        slowest =
            std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return slowest;
}

}  // namespace

TEST(ToolRefusals, WhatTheToolsCannotDoSafelyIsRefusedAtOnce)
{
    Dir d;
    const fs::path cwd = d.path / "cwd", out = d.path / "out";
    fs::create_directories(cwd);
    fs::create_directories(out);
    const fs::path fifo = d.path / "VTS_01_0.IFO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string ifo = shell_quote(fixture_path(kIfo)), ct = CONVERT_TITLE, ti = TITLEINFO;
    const std::string x = shell_quote((out / "x.avi").string());
    const std::string longName = shell_quote((out / (std::string(252, 'n') + ".avi")).string());
    // A FIFO must be refused, not waited on: within a second of what refusing a missing IFO takes.
    const std::string missing = shell_quote((d.path / "missing.IFO").string());
    const double ctFifo = start_up_seconds(ct, missing + " --profile 0 --out " + x, cwd) + 1;
    const double tiFifo = start_up_seconds(ti, missing, cwd) + 1;
    struct Case {
        std::string tool, args;
        int status;
        std::string said;     // in what the tool prints
        double seconds = 60;  // the harness's time-out
    } cases[] = {
        // An empty name would write the default output in the current folder, or no pictures.
        {ct, ifo + " --profile 0 --out ''", 2, "--out takes a file name, not \"\""},
        {ct, ifo + " --profile 0 --out " + x + " --yuv ''", 2, "--yuv takes a file name, not \"\""},
        // A FIFO (or a device, or a folder) is no IFO: refused, never waited on.
        {ct, shell_quote(fifo.string()) + " --profile 0 --out " + x, 1, "is not a regular file", ctFifo},
        {ti, shell_quote(fifo.string()), 1, "is not a regular file", tiFifo},
        {ct, "/dev/zero --profile 0 --out " + x, 1, "is not a regular file"},
        {ti, "/dev/zero", 1, "is not a regular file"},
        {ti, shell_quote(out.string()), 1, "is not a regular file"},
        {ti, "--help", 0, "usage: titleinfo VTS_xx_0.IFO"},
        {ti, "-h", 0, "usage: titleinfo VTS_xx_0.IFO"},
        {ti, "--title 1", 2, "usage: titleinfo VTS_xx_0.IFO"},
        {ti, "--frobnicate", 2, "unknown argument \"--frobnicate\""},
        // A name one byte past the folder's limit could never take its place: refused before the
        // first picture, with the reason.
        {ct, ifo + " --profile 0 --clip 0-1 --out " + longName, 1, "File name too long"},
        {ct, ifo + " --profile 0 --clip 0-1 --out " + x + " --yuv " + longName, 1,
         "cannot write " + (out / (std::string(252, 'n') + ".avi")).string() + ": File name too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool.substr(c.tool.rfind('/') + 1) + " " + c.args);
        const CommandResult r = run_tool(c.tool, c.args, cwd, c.seconds);
        EXPECT_NE(r.status, 124) << "still running after " << c.seconds << " s";
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        // Nothing written, here or in the current folder; no picture converted.
        EXPECT_TRUE(names_in(out).empty());
        EXPECT_TRUE(names_in(cwd).empty());
        const size_t frames = r.out.find("frames=");
        EXPECT_TRUE(frames == std::string::npos || r.out.compare(frames, 9, "frames=0 ") == 0) << r.out;
    }
}

namespace {

// The permission bits of a file, or -1.
int mode_of(const fs::path &p)
{
    struct stat sb;
    return lstat(p.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 07777) : -1;
}

// convert_title converting the whole title with its pictures into `yuv`, interrupted with SIGINT
// once the pictures' temporary file beside `yuv` has grown past a picture. The wait status.
int interrupted_run(const fs::path &yuv, const fs::path &out)
{
    std::vector<std::string> argv = {CONVERT_TITLE, fixture_path(kIfo), "--profile", "0",
                                     "--out",       out.string(),       "--yuv",     yuv.string()};
    std::vector<char *> raw;
    for (std::string &a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(raw[0], raw.data());
        _exit(127);
    }
    const std::string prefix = yuv.filename().string() + ".tmp-";
    bool signalled = false;
    for (int i = 0; i < 30000 && !signalled; ++i) {
        for (const auto &e : fs::directory_iterator(yuv.parent_path())) {
            std::error_code ec;
            if (e.path().filename().string().rfind(prefix, 0) == 0 &&
                fs::file_size(e.path(), ec) > 720u * 480 * 3 / 2 && !ec) {
                kill(child, SIGINT);
                signalled = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return signalled ? status : -1;
}

}  // namespace

TEST(ToolRefusals, PicturesFileIsWrittenAsTheOutputIs)
{
    Dir d;
    const fs::path yuv = d.path / "pictures.yuv", out = d.path / "out.avi", secret = d.path / "secret";
    // The file holds every picture handed to the encoder: at the title's own rate, as many as the tool
    // reports converted.
    const auto picturesOf = [](const std::string &out) {
        const size_t at = out.rfind("frames=");
        return at == std::string::npos ? size_t{0} : std::stoul(out.substr(at + 7)) * 720 * 480 * 3 / 2;
    };
    const auto convert = [&](const std::string &clip) {
        return run_command("exec " + std::string(CONVERT_TITLE) + " " + shell_quote(fixture_path(kIfo)) +
                           " --profile 0 --clip " + clip + " --out " + shell_quote(out.string()) + " --yuv " +
                           shell_quote(yuv.string()) + " 2>&1");
    };

    // A link named as the pictures' file is replaced; the private file it pointed to stays as it was.
    write_file(secret.string(), {'k', 'e', 'e', 'p'});
    chmod(secret.c_str(), 0600);
    fs::create_symlink(secret, yuv);
    CommandResult r = convert("0-2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_text(secret.string()), "keep");
    EXPECT_EQ(mode_of(secret), 0600);
    EXPECT_FALSE(fs::is_symlink(yuv));
    ASSERT_GT(picturesOf(r.out), 0u) << r.out;
    EXPECT_EQ(fs::file_size(yuv), picturesOf(r.out));

    // A file there lends the new one its permission bits, writable for its owner.
    write_file(yuv.string(), {'o', 'l', 'd'});
    chmod(yuv.c_str(), 0440);
    r = convert("0-2");
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_GT(picturesOf(r.out), 0u) << r.out;
    EXPECT_EQ(fs::file_size(yuv), picturesOf(r.out));
    EXPECT_EQ(mode_of(yuv), 0640);
    EXPECT_EQ(names_in(d.path), (std::set<std::string>{"out.avi", "pictures.yuv", "secret"}));

    // A run that converts nothing, and one interrupted half-way, leave the file as it was and
    // nothing beside it.
    write_file(yuv.string(), {'o', 'l', 'd'});
    fs::remove(out);
    r = convert("20-30");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_text(yuv.string()), "old");
    const int status = interrupted_run(yuv, out);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(read_text(yuv.string()), "old");
    EXPECT_EQ(names_in(d.path), (std::set<std::string>{"pictures.yuv", "secret"}));
}
