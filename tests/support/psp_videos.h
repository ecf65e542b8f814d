#pragma once
// Small MP4 videos made with the ffmpeg tool for the PSP transfer tests, kept in a folder of the
// build tree so that the test processes share them, and FFmpeg's own first picture of a video as
// the reference for ours.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace pspfx {

struct VideoRecipe {
    const char *name;
    const char *ffmpeg_args;  // between the input options and the output
};

// MPEG-4 Part 2, 2 s of a moving test picture.
inline const VideoRecipe Mpeg4{"mpeg4.mp4",
                               "-f lavfi -i testsrc2=s=176x144:r=10:d=2 -c:v mpeg4 -q:v 3 -g 10"};
// H.264 with B-frames: the decoder holds the first pictures back.
inline const VideoRecipe H264{"h264_bframes.mp4",
                              "-f lavfi -i testsrc2=s=176x144:r=10:d=2 -c:v libx264 -preset veryfast -bf 2 "
                              "-g 20 -pix_fmt yuv420p"};
// 3725 s at one picture a second, 16 x 16.
inline const VideoRecipe Long{"long.mp4", "-f lavfi -i color=c=blue:s=16x16:r=1:d=3725 -c:v mpeg4 -g 600"};
// Another short one, so copies can be told apart.
inline const VideoRecipe Bars{"bars.mp4", "-f lavfi -i smptebars=s=160x120:r=10:d=1 -c:v mpeg4 -q:v 3"};
// Sound only.
inline const VideoRecipe AudioOnly{"audio_only.mp4", "-f lavfi -i sine=f=440:d=1 -c:a aac"};

inline bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The video of the recipe in `dir` (made, when missing, under a temporary name and moved in place,
// so processes running side by side never read a half-written file). Empty when ffmpeg failed.
inline std::string make_video(const std::string &dir, const VideoRecipe &r)
{
    const std::string path = dir + "/" + r.name;
    if (exists(path))
        return path;
    testfx::run_command("mkdir -p " + testfx::shell_quote(dir));
    const std::string tmp = dir + "/." + r.name + "." + std::to_string(::getpid()) + ".tmp";
    const testfx::CommandResult c =
        testfx::run_command("ffmpeg -nostdin -v error -y " + std::string(r.ffmpeg_args) +
                            " -threads 1 -f mp4 " + testfx::shell_quote(tmp));
    if (c.status != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return {};
    }
    return path;
}

// FFmpeg's first picture of the video scaled to w x h, packed RGB24.
inline std::vector<uint8_t> ffmpeg_first_picture(const std::string &path, int w, int h)
{
    const testfx::CommandResult c =
        testfx::run_command("ffmpeg -nostdin -v error -i " + testfx::shell_quote(path) +
                            " -frames:v 1 -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
                            " -pix_fmt rgb24 -f rawvideo -");
    return std::vector<uint8_t>(c.out.begin(), c.out.end());
}

// Mean absolute difference of two equally long byte runs, in levels of 255.
inline double mean_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size() || a.empty())
        return 255.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

}  // namespace pspfx
