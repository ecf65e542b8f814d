// convert_title PATH.IFO --profile NAME|INDEX [--title N] [--rate INDEX] [--audio TRACK]
//               [--clip FROM-TO]... [--out FILE] [--yuv FILE] [--serial] [--ffmpeg-args]
// Converts one DVD title with a built-in profile through the conversion worker, without a window:
// the job made as the main window makes it, the title opened as the clip editor opens it, the
// default clips ("Convert All") or the --clip ranges (whole seconds). Boxes go to standard error
// and are answered at once (OK, or Yes to a question). --yuv writes the pictures as handed to the
// video encoder (raw 4:2:0). --serial runs every stage on the worker thread, one after another (the
// reference the staged run must match byte for byte). Ends with `frames=N fps=X`, after the busy
// seconds of each stage on standard error (`decode=S prepare=S video_encode=S audio_encode=S mux=S
// wall=S`). --ffmpeg-args prints the ffmpeg tool's output options for the profile's settings, with
// the session's audio gain, and exits.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "convert/clips.h"
#include "convert/engine.h"
#include "convert/job.h"
#include "convert/profiles.h"
#include "convert/run_result.h"
#include "dvdsource/host.h"
#include "dvdsource/session.h"
#include "dvdsource/title_open.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: convert_title PATH.IFO --profile NAME|INDEX [--title N] [--rate INDEX] "
                         "[--audio TRACK] [--clip FROM-TO]... [--out FILE] [--yuv FILE] [--serial] "
                         "[--ffmpeg-args]\n");
    return 2;
}

// The ffmpeg tool's options that give its encoders and container the profile's built-in settings,
// by position in the profile table.
const char *const kFfmpegArgs[kOutputProfileCount] = {
    "-c:v msmpeg4 -s 720x480 -r 25 -g 12 -b:v 1150k -pix_fmt yuv420p -c:a libmp3lame -b:a 128k -ar 44100 -ac "
    "2 -f avi",
    "-c:v msmpeg4 -s 720x480 -r 25 -g 12 -b:v 1150k -pix_fmt yuv420p -c:a libmp3lame -b:a 128k -ar 44100 -ac "
    "2 -f avi",
    "-c:v mpeg1video -s 720x480 -r 25 -g 18 -b:v 1150k -pix_fmt yuv420p -c:a mp2 -b:a 192k -ar 44100 -ac 2 "
    "-f mpeg",
    "-c:v mpeg2video -s 720x480 -r 25 -g 18 -b:v 6000k -pix_fmt yuv420p -c:a mp2 -b:a 224k -ar 44100 -ac 2 "
    "-f vob",
    "-c:v mpeg1video -s 352x240 -r 30000/1001 -g 18 -b:v 1150k -maxrate 1150k -minrate 1150k -bufsize 327680 "
    "-pix_fmt yuv420p -c:a mp2 -b:a 224k -ar 44100 -ac 2 -f vcd -packetsize 2324 -muxrate 1411200 "
    "-muxpreload 0.44",
    "-c:v mpeg2video -s 480x480 -r 30000/1001 -g 18 -b:v 2040k -maxrate 2516k -bufsize 1835008 -scan_offset "
    "1 "
    "-pix_fmt yuv420p -c:a mp2 -b:a 224k -ar 44100 -ac 2 -f svcd -packetsize 2324",
    "-vn -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -f mp3",
};

// Answers every report at once, right where it is posted; boxes are printed.
class ConsoleReporter final : public WorkerReporter
{
public:
    int framesDone = 0;
    bool complete = false;

protected:
    void post(WorkerMessage *m) override
    {
        int answer = 0;
        switch (m->id) {
        case UM_MESSAGE_BOX:
            std::fprintf(stderr, "[%s] %s\n", m->caption ? m->caption : "", m->text ? m->text : "");
            answer = (m->type & 0xF) == MB_YESNO ? IDYES : IDOK;
            break;
        case UM_PROGRESS:
            framesDone = m->wParam;
            break;
        case UM_RUN_STATE:
            if (m->wParam == 1)
                complete = true;
            break;
        default:
            break;
        }
        reply(answer);
    }
};

// FROM-TO as two unsigned decimal numbers of seconds that fit 32 bits, FROM <= TO: "-5-3", "1.5-3"
// or "a-b" are refused rather than read as whatever scanf makes of them.
bool parse_clip(const std::string &text, uint32_t *from, uint32_t *to)
{
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    const auto number = [](const std::string &digits, uint32_t *value) {
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
        if (v > UINT32_MAX)
            return false;
        *value = static_cast<uint32_t>(v);
        return true;
    };
    return number(text.substr(0, dash), from) && number(text.substr(dash + 1), to) && *from <= *to;
}

const OutputProfile *find_profile(const std::string &name, int *index)
{
    const OutputProfile *row = output_profile_find(name.c_str());
    if (!row && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        const int i = std::atoi(name.c_str());
        if (i >= 0 && i < kOutputProfileCount)
            row = &output_profiles[i];
    }
    *index = row ? static_cast<int>(row - output_profiles) : -1;
    return row;
}

}  // namespace

int main(int argc, char **argv)
{
    const auto start = std::chrono::steady_clock::now();
    if (argc < 2)
        return usage();
    const std::string ifo = argv[1];
    std::string profile, out, yuv;
    int title = 0, rate = -1, audio = 0;
    bool ffmpegArgs = false, serial = false, audioGiven = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ffmpeg-args") {
            ffmpegArgs = true;
            continue;
        }
        if (a == "--serial") {
            serial = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        if (a == "--profile")
            profile = v;
        else if (a == "--title")
            title = std::atoi(v.c_str());
        else if (a == "--rate")
            rate = std::atoi(v.c_str());
        else if (a == "--audio") {
            audio = std::atoi(v.c_str());
            audioGiven = true;
        } else if (a == "--out")
            out = v;
        else if (a == "--yuv")
            yuv = v;
        else if (a == "--clip") {
            uint32_t from = 0, to = 0;
            if (!parse_clip(v, &from, &to)) {
                std::fprintf(stderr, "convert_title: --clip takes FROM-TO in whole seconds, not \"%s\"\n",
                             v.c_str());
                return usage();
            }
            ranges.emplace_back(from, to);
        } else
            return usage();
    }
    int index = -1;
    const OutputProfile *row = find_profile(profile, &index);
    if (!row) {
        std::fprintf(stderr, "convert_title: no profile \"%s\"\n", profile.c_str());
        return 2;
    }
    OutputSettings outTemplate;
    output_settings_defaults(&outTemplate);
    SourceSettings srcTemplate;
    source_settings_defaults(&srcTemplate);
    if (ffmpegArgs) {
        // The session multiplies 2.0 sound by its audio gain and clips it to 16 bits before any
        // encoder sees it; ffmpeg is given the same gain and clipping so that both encoders are fed
        // the same sound (an MP3 encoder's work depends on what it encodes).
        const std::string args = kFfmpegArgs[index];
        const size_t container = args.rfind(" -f ");
        std::printf("%s -af volume=%g,aformat=sample_fmts=s16%s\n", args.substr(0, container).c_str(),
                    srcTemplate.audio_gain, args.substr(container).c_str());
        return 0;
    }
    // A track the title does not have would convert to silence: refused as a wrong argument.
    if (const TitleTable *t = ifo_open_titles(ifo.c_str());
        audioGiven && t && title >= 0 && title < t->count &&
        (audio < 0 || audio >= t->titles[title].audio_count)) {
        std::fprintf(stderr, "convert_title: title %d has %d audio track(s): there is no track %d\n", title,
                     t->titles[title].audio_count, audio);
        title_table_reset();
        return 2;
    }
    _VOB_INFO *job = job_create(outTemplate, srcTemplate);
    SourceSettings &s = job->sourceSettings;
    s.title_index = title;
    if (rate >= 0)
        s.target_rate_index = rate;
    s.audio_track = audio;
    job->options.inputFileName = ifo;
    output_profile_apply(row, &job->options);
    if (out.empty()) {
        // The title set's name (VTS_01 of VTS_01_0.IFO) in the current folder.
        std::string stem = std::filesystem::path(ifo).stem().string();
        if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, "_0") == 0)
            stem.resize(stem.size() - 2);
        out = stem + "." + row->extension;
    }
    job->options.outputFileName = out;

    TitleParts parts;
    const int loaded = dvdsrc_open_title(ifo.c_str(), &s, &parts);
    if (!loaded) {
        std::fprintf(stderr, "convert_title: title %d of %s did not open\n", title, ifo.c_str());
        job_release(job);
        return 1;
    }
    const TitleTable *table = title_table_get();
    const ClipTimeline timeline{&table->titles[title], s.duration, true};
    _Array<_CLIP_INFO> clips(16);
    BuildDefaultClips(timeline, &clips);
    for (const auto &r : ranges) {
        clips[0].checked = 0;
        _CLIP_INFO c{};
        c.startSecond = r.first;
        c.endSecond = r.second;
        c.startPosition = TimeToPosition(timeline, r.first);
        c.endPosition = TimeToPosition(timeline, r.second);
        c.checked = 1;
        clip_set_label(&c, format_hms(r.first) + " - " + format_hms(r.second));
        clips.Add(c);
    }

    FILE *yuvFile = nullptr;
    if (!yuv.empty() && !(yuvFile = std::fopen(yuv.c_str(), "wb"))) {
        std::fprintf(stderr, "convert_title: cannot write %s\n", yuv.c_str());
        job_release(job);
        return 1;
    }
    ConsoleReporter reporter;
    int exitCode = 0;
    {
        ConversionEngine engine;
        engine.options = &job->options;
        engine.source = &s;
        engine.title = &table->titles[title];
        engine.clips = &clips;
        engine.reporter = &reporter;
        engine.sourceLoaded = true;
        engine.serial = serial;
        // No window: no preview to post.
        engine.previewInterval = 0;
        if (yuvFile)
            engine.videoTap = [yuvFile](const AVFrame *f) {
                for (int p = 0; p < 3; ++p) {
                    const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
                    for (int y = 0; y < h; ++y)
                        std::fwrite(f->data[p] + y * f->linesize[p], 1, static_cast<size_t>(w), yuvFile);
                }
            };
        engine.StartWorker();
        engine.Join();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ConversionTimings &t = engine.timings();
        std::fprintf(stderr,
                     "decode=%.3f prepare=%.3f video_encode=%.3f audio_encode=%.3f mux=%.3f wall=%.3f\n",
                     t.decode, t.prepare, t.videoEncode, t.audioEncode, t.mux, secs);
        std::printf("frames=%d fps=%.1f\n", reporter.framesDone, secs > 0 ? reporter.framesDone / secs : 0.0);
        if (job->options.errorCode) {
            std::fprintf(stderr, "convert_title: %s (result %d)\n",
                         conversion_failure_text(job->options).c_str(), job->options.errorCode);
            exitCode = 1;
        } else if (!reporter.complete) {
            std::fprintf(stderr, "convert_title: the conversion did not complete\n");
            exitCode = 1;
        }
    }
    if (yuvFile)
        std::fclose(yuvFile);
    dvdsrc_close();
    job_release(job);
    title_table_reset();
    return exitCode;
}
