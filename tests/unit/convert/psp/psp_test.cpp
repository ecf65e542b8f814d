// The PSP transfer tool without its window: first pictures and lengths through FFmpeg against the
// ffmpeg tool's own, the folder listing and the PSP's names, the chunked copy and the copy
// commands' edge cases.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "convert/psp/psp_files.h"
#include "convert/psp/psp_transfer.h"
#include "convert/psp/psp_video.h"
#include "platform/filecopy.h"
#include "support/psp_videos.h"

namespace fs = std::filesystem;

namespace {

// Asks the fixture to build the recipe's clip in PSP_VIDEO_DIR; an empty path is reported as a
// failed expectation but still returned, so the caller's own checks fail next.
std::string video(const pspfx::VideoRecipe &r)
{
    const std::string path = pspfx::make_video(PSP_VIDEO_DIR, r);
    EXPECT_FALSE(path.empty()) << "ffmpeg could not make " << r.name;
    return path;
}

using testfx::TempDir;

void write_file(const std::string &path, const std::string &bytes)
{
    // A temporary stream writes the bytes and closes at the end of the statement; binary mode
    // keeps every byte as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_all(const std::string &path) { return testfx::read_text(path); }

// Sorted so that comparisons do not depend on the order the directory iterator yields.
std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PspVideo, FirstKeyPictureMatchesFfmpegsFirstPicture)
{
    // The H.264 material must really hold B-frames, or the case shows nothing.
    const std::string h264 = video(pspfx::H264);
    // ffprobe prints the stream's has_b_frames value as a bare number, which atoi reads; any value
    // above zero means B-frames are present.
    const testfx::CommandResult probe = testfx::run_command(
        "ffprobe -v error -select_streams v -show_entries stream=has_b_frames -of csv=p=0 " +
        testfx::shell_quote(h264));
    ASSERT_EQ(probe.status, 0);
    EXPECT_GT(std::atoi(probe.out.c_str()), 0);

    for (const pspfx::VideoRecipe *r : {&pspfx::Mpeg4, &pspfx::H264}) {
        SCOPED_TRACE(r->name);
        const std::string path = video(*r);
        // Starts at -1 so the checks show that the call wrote the length.
        int length = -1;
        const PspPicture p = psp_grab_first_frame(64, 36, path, &length);
        const std::vector<uint8_t> reference = pspfx::ffmpeg_first_picture(path, 64, 36);
        ASSERT_EQ(reference.size(), 64u * 36 * 3);
        ASSERT_EQ(p.width, 64);
        ASSERT_EQ(p.height, 36);
        ASSERT_EQ(p.rgb.size(), reference.size());
        const double diff = pspfx::mean_difference(p.rgb, reference);
        std::printf("mean difference from ffmpeg's first picture at 64x36, %s: %.2f/255\n", r->name, diff);
        // The grabbed picture need only be close to the tool's, within 12 of 255 on average, not
        // equal byte for byte.
        EXPECT_LE(diff, 12.0);
        EXPECT_EQ(length, 2);
    }
}

TEST(PspVideo, LengthAndWhatGivesNoPicture)
{
    int length = -1;
    const PspPicture p = psp_grab_first_frame(64, 36, video(pspfx::Long), &length);
    EXPECT_EQ(length, 3725);
    EXPECT_EQ(p.rgb.size(), 64u * 36 * 3);

    TempDir dir;
    write_file(dir / "text.mp4", "This is not a video at all.\n");
    struct Case {
        const char *name;
        std::string path;
        bool length_known;
    } cases[] = {
        {"not a video", dir / "text.mp4", false},
        {"missing", dir / "missing.mp4", false},
        {"sound only", video(pspfx::AudioOnly), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset on each case so a length left by the previous case cannot satisfy the checks.
        length = -1;
        EXPECT_TRUE(psp_grab_first_frame(64, 36, c.path, &length).empty());
        // None of these files gives a picture; the length is never negative and is positive only
        // for the sound-only clip.
        EXPECT_EQ(length > 0, c.length_known);
        EXPECT_GE(length, 0);
    }
}

TEST(PspFiles, ListingIsMp4ThenPspEachSortedWithEndingsInAnyCase)
{
    TempDir dir;
    // Decoys: an ending that is not the last one (x.mp4.txt), plain text and a thumbnail are all
    // left out of the listing.
    for (const char *name : {"b.MP4", "a.mp4", "c.psp", "A.PSP", "x.mp4.txt", "notes.txt", "M4V00001.thm"})
        write_file(dir / name, "x");
    // A folder whose name ends in .mp4 must not be listed either.
    fs::create_directories(dir / "folder.mp4");
    const std::vector<std::string> v = psp_find_videos(dir.path());
    // All .mp4 names come before all .psp names, whatever their case.
    const std::vector<std::string> expected = {dir / "a.mp4", dir / "b.MP4", dir / "A.PSP", dir / "c.psp"};
    EXPECT_EQ(v, expected);
    // A missing folder gives an empty list.
    EXPECT_TRUE(psp_find_videos(dir / "missing").empty());
}

TEST(PspFiles, ThumbnailBesideTheVideoInAnyCase)
{
    TempDir dir;
    write_file(dir / "clip.mp4", "v");
    write_file(dir / "CLIP.THM", "t");
    write_file(dir / "other.mp4", "v");
    // The thumbnail's name is matched whatever its case; a video without one gives an empty
    // string.
    EXPECT_EQ(psp_find_thumbnail(dir / "clip.mp4"), dir / "CLIP.THM");
    EXPECT_EQ(psp_find_thumbnail(dir / "other.mp4"), "");
    // Only the last path component's ending is replaced, so the dot in the folder a.b is kept; a
    // name without an ending gets .thm appended.
    EXPECT_EQ(psp_thumbnail_name("/a.b/M4V00001.MP4"), "/a.b/M4V00001.thm");
    EXPECT_EQ(psp_thumbnail_name("/a.b/noext"), "/a.b/noext.thm");
}

TEST(PspFiles, NextPspNameIsTheFirstFreeInAnyCase)
{
    TempDir dir;
    // An empty folder starts at number 1.
    EXPECT_EQ(psp_next_file_name(dir.path()), dir / "M4V00001.MP4");
    for (const char *name : {"M4V00001.MP4", "m4v00002.mp4", "M4V00004.MP4", "M4V00003.thm"})
        write_file(dir / name, "x");
    // Numbers 1 and 2 are taken (2 in lower case still counts) and 4 is taken, but 3 has only a
    // .thm, so 3 is the first free MP4 name.
    EXPECT_EQ(psp_next_file_name(dir.path()), dir / "M4V00003.MP4");
}

TEST(PspFiles, CopyNameReplacesNothing)
{
    TempDir dir;
    for (const char *name : {"M4V00001.MP4", "M4V00001-2.MP4", "clip.thm", "noext"})
        write_file(dir / name, "x");
    // With M4V00001.MP4 and -2 taken the copy becomes -3; clip.mp4 is free unless its thumbnail is
    // wanted, because clip.thm exists; a name without an ending gets -2 at its end.
    struct Case {
        const char *name;
        bool thumbnail;
        const char *expected;
    } cases[] = {
        {"free.MP4", true, "free.MP4"},  {"M4V00001.MP4", false, "M4V00001-3.MP4"},
        {"clip.mp4", false, "clip.mp4"}, {"clip.mp4", true, "clip-2.mp4"},  // its thumbnail's name is taken
        {"noext", false, "noext-2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psp_free_copy_name(dir.path(), c.name, c.thumbnail), dir / c.expected) << c.name;
}

TEST(FileCopy, ChunksProgressCancelAndFailuresLeaveNoFile)
{
    TempDir dir;
    std::string bytes;
    // 1000 bytes of a varying pattern, so a chunk placed at the wrong offset would show in the
    // comparison.
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i * 7);
    write_file(dir / "src", bytes);

    std::vector<uint64_t> reports;
    // Returning true lets the copy go on.
    auto record = [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, 1000u);
        reports.push_back(done);
        return true;
    };
    ASSERT_EQ(copy_file_chunked(dir / "src", dir / "copy", 300, record, false), CopyOutcome::Copied);
    EXPECT_EQ(read_all(dir / "copy"), bytes);
    // One report comes before the first chunk and one after each chunk; the last chunk holds only
    // 100 bytes, so the final report is 1000, not 1200.
    EXPECT_EQ(reports, (std::vector<uint64_t>{0, 300, 600, 900, 1000}));

    // An existing file is never replaced unless asked.
    write_file(dir / "kept", "old bytes");
    // A null callback is accepted; without the replace flag an existing file makes the copy fail
    // and leaves the file as it was.
    EXPECT_EQ(copy_file_chunked(dir / "src", dir / "kept", 300, nullptr, false), CopyOutcome::Failed);
    EXPECT_EQ(read_all(dir / "kept"), "old bytes");
    EXPECT_EQ(copy_file_chunked(dir / "src", dir / "kept", 300, nullptr, true), CopyOutcome::Copied);
    EXPECT_EQ(read_all(dir / "kept"), bytes);

    // Cancelled before the first chunk and half way: nothing stays.
    for (uint64_t stop_at : {0u, 600u}) {
        // With stop_at 0 the very first report cancels; with 600 the copy stops after two chunks,
        // and in both cases the partial file is removed.
        auto cancel = [&](uint64_t done, uint64_t) { return done < stop_at; };
        EXPECT_EQ(copy_file_chunked(dir / "src", dir / "cancelled", 300, cancel, false),
                  CopyOutcome::Cancelled);
        EXPECT_FALSE(pspfx::exists(dir / "cancelled")) << stop_at;
    }

    // A full device: every write is checked, and the short file goes.
    fs::create_symlink("/dev/full", dir / "full");
    EXPECT_EQ(copy_file_chunked(dir / "src", dir / "full", 300, nullptr, true), CopyOutcome::Failed);
    // is_symlink does not follow the link, so this checks that the destination path itself was
    // removed.
    EXPECT_FALSE(fs::is_symlink(dir / "full"));
    // A missing source fails without creating the destination.
    EXPECT_EQ(copy_file_chunked(dir / "missing", dir / "x", 300, nullptr, false), CopyOutcome::Failed);
    EXPECT_FALSE(pspfx::exists(dir / "x"));
}

// A file size limit stands for a memory stick that fills up half way through a copy.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored so that writing past the limit makes the write fail instead of ending the
    // process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit is lowered; the hard limit is kept.
        struct rlimit r = previous_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    // Restores the old limit and signal handler in the reverse order of setting them.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previous_handler_);
    }

private:
    struct rlimit previous_;
    sighandler_t previous_handler_;
};

TEST(PspTransfer, WithoutAVolumeOrWithMpRootAFileNothingIsMade)
{
    TempDir dir;
    // The empty volume is tried from inside dir, so anything made relative to the working
    // directory would appear there; the directory is restored before checking.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    PspCopyResult r;
    PspCopyHooks hooks;
    EXPECT_FALSE(psp_copy_to_psp("", {video(pspfx::Bars)}, hooks, &r));
    fs::current_path(cwd);
    EXPECT_TRUE(names_in(dir.path()).empty());

    // A plain file called MP_ROOT stands where the folder should be made.
    write_file(dir / "MP_ROOT", "a file");
    EXPECT_FALSE(psp_copy_to_psp(dir.path(), {video(pspfx::Bars)}, hooks, &r));
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"MP_ROOT"});
}

TEST(PspTransfer, AFullStickIsAFailedCopyWithoutFileOrThumbnail)
{
    TempDir psp;
    const std::string source = video(pspfx::Mpeg4);
    int made = 0;
    PspCopyHooks hooks;
    // With 4096-byte chunks under an 8192-byte limit, each copy fails part way through the file.
    hooks.chunk = 4096;
    hooks.make_thumbnail = [&](const std::string &, const std::string &) { return ++made, true; };
    PspCopyResult r;
    {
        // The limit is lifted when the block ends, before the checks below write anything.
        FileSizeLimit limit(8192);
        // The call still succeeds although both copies fail; the per-file outcome is in r, no
        // thumbnail is made, and the upload folder exists but is left empty.
        ASSERT_TRUE(psp_copy_to_psp(psp.path(), {source, source}, hooks, &r));
    }
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(names_in(psp_upload_folder(psp.path())).empty());
}

TEST(PspTransfer, WithEveryPspNameTakenNothingIsCopiedOrReplaced)
{
    const std::string base = pspfx::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    // The process id in the name keeps concurrent runs from sharing the folder.
    const std::string root = base + "/quondrel-psp-full-" + std::to_string(::getpid());
    const std::string folder = psp_upload_folder(root);
    fs::create_directories(folder);
    char name[32];
    // Creates every name from M4V00001.MP4 to M4V99999.MP4 as an empty file.
    for (int n = 1; n <= 99999; ++n) {
        std::snprintf(name, sizeof name, "/M4V%05d.MP4", n);
        ::close(::creat((folder + name).c_str(), 0644));
    }
    PspCopyResult r;
    EXPECT_TRUE(psp_copy_to_psp(root, {video(pspfx::Bars)}, PspCopyHooks{}, &r));
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 1);
    // The last name stays empty and the count stays 99999: nothing was replaced or added.
    EXPECT_EQ(fs::file_size(folder + "/M4V99999.MP4"), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 99999);
    fs::remove_all(root);
}

}  // namespace
