// The output file on its own: what a commit leaves in the folder, and that a file never committed
// (discarded, reset for a new run, or left behind by a run that was not cleaned up) leaves nothing
// of itself and the old output as it was.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "convert/engine/output_file.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, named by process id and test name, so that runs side by
// side never share one and names() sees only what that test made.
struct Folder {
    fs::path dir;
    Folder()
    {
        dir = fs::path(testing::TempDir()) / ("output-file-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by an earlier run that was not cleaned up is emptied first, or its
        // files would show up in names() and break the expected lists.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    // Sorted, so that the comparison with a fixed list does not depend on the order the directory
    // hands its entries out.
    std::vector<std::string> names() const
    {
        std::vector<std::string> r;
        for (const auto &e : fs::directory_iterator(dir))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

std::string read_all(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// An MPEG program stream muxer for the name, with no I/O of its own; it stays null if allocation
// fails, which the tests assert against before use.
ContainerPtr container_for(const std::string &name)
{
    AVFormatContext *oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, "mpeg", name.c_str());
    return ContainerPtr(oc);
}

TEST(OutputFile, CommitLeavesTheOutputAndItsStatisticsUnderTheirNames)
{
    Folder f;
    const std::string name = (f.dir / "out.mpg").string();
    const std::string stats = OutputFile::StatsFileName(name, 0);
    OutputFile file;
    ContainerPtr oc = container_for(name);
    ASSERT_NE(oc, nullptr);
    std::string detail;
    ASSERT_TRUE(file.Open(name, oc.get(), &detail)) << detail;
    EXPECT_TRUE(file.started());
    const std::string bytes(100000, 'v');  // more than the I/O buffer holds
    // The bytes go straight into the I/O context that Open attached to the container, without the
    // muxer, so the file's content is known exactly.
    avio_write(oc->pb, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    FILE *s = file.CreateStats(stats);
    ASSERT_NE(s, nullptr);
    std::fputs("stats", s);
    ASSERT_EQ(std::fclose(s), 0);
    ASSERT_EQ(file.Commit(oc.get(), name), 0);
    EXPECT_TRUE(file.committed());
    // The statistics name is the output name followed by ffmpeg2pass-0.log for pass 0, and both
    // appear under these names only once Commit has returned 0.
    const std::vector<std::string> want = {"out.mpg", "out.mpg.ffmpeg2pass-0.log"};
    EXPECT_EQ(f.names(), want);
    const std::string written = read_all(name);
    ASSERT_EQ(written.size(), bytes.size());
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(read_all(stats), "stats");
    // The second pass reads what the first committed.
    char *text = nullptr;
    // ReadStats hands back text it allocated, so the test frees it with av_free.
    ASSERT_EQ(OutputFile::ReadStats(stats, &text), 0);
    EXPECT_STREQ(text, "stats");
    av_free(text);
}

TEST(OutputFile, WhatIsNotCommittedLeavesNothingAndTheOldOutputAsItWas)
{
    // Three ways a file can end without a commit; the unique_ptr lets the last case run the
    // destructor halfway through the test.
    const struct {
        const char *how;
        std::function<void(std::unique_ptr<OutputFile> &)> end;
    } cases[] = {
        {"discarded", [](std::unique_ptr<OutputFile> &file) { file->Discard(); }},
        {"reset for a new run", [](std::unique_ptr<OutputFile> &file) { file->Reset(); }},
        {"destroyed", [](std::unique_ptr<OutputFile> &file) { file.reset(); }},
    };
    for (const auto &c : cases) {
        Folder f;
        const std::string name = (f.dir / "out.mpg").string();
        // An old output under the same name, which must be found unchanged whatever happens to the
        // new one.
        std::ofstream(name) << "old";
        auto file = std::make_unique<OutputFile>();
        {
            ContainerPtr oc = container_for(name);
            ASSERT_NE(oc, nullptr) << c.how;
            std::string detail;
            ASSERT_TRUE(file->Open(name, oc.get(), &detail)) << c.how << ": " << detail;
            avio_write(oc->pb, reinterpret_cast<const unsigned char *>("new"), 3);
            // Flushed so that "new" really reaches the disk before the file is ended, and the test
            // shows it is removed rather than never written.
            avio_flush(oc->pb);
            std::FILE *s = file->CreateStats(OutputFile::StatsFileName(name, 0));
            ASSERT_NE(s, nullptr) << c.how;
            std::fclose(s);
            // Three names: the old output, the uncommitted output and its statistics, so Open
            // writes somewhere other than the old output's name.
            ASSERT_EQ(f.names().size(), 3u) << c.how;
        }
        c.end(file);
        const std::vector<std::string> want = {"out.mpg"};
        EXPECT_EQ(f.names(), want) << c.how;
        EXPECT_EQ(read_all(name), "old") << c.how;
        // In the destroyed case the pointer is null, and there is nothing left to ask.
        if (file) {
            EXPECT_FALSE(file->committed()) << c.how;
        }
    }
}

}  // namespace
