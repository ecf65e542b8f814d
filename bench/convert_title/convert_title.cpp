// convert_title PATH.IFO --profile NAME|INDEX [--title N] [--rate INDEX] [--audio TRACK]
//               [--clip FROM-TO]... [--chapter N]... [--out FILE] [--yuv FILE] [--serial]
//               [--ffmpeg-args]
// Converts one DVD title with a built-in profile through the conversion worker, without a window:
// the job made as the main window makes it, the title opened as the clip editor opens it, the
// default clips ("Convert All"), or the --clip ranges (whole seconds) and the default list's
// chapter clips --chapter N ("Chapter #N ", from 0) checked in its place; without --rate the session
// delivers the title's own frame rate. Boxes go to standard error and are answered at once (OK, or
// Yes to a question). --yuv writes the pictures as handed to the video encoder (raw 4:2:0).
// --serial runs every stage on the worker thread, one after another (the reference the staged run
// must match byte for byte). Ends with `frames=N fps=X`, after the busy seconds of each stage on
// standard error (`decode=S prepare=S video_encode=S audio_encode=S mux=S wall=S`). --ffmpeg-args
// prints the ffmpeg tool's output options for the profile's settings, with the session's audio
// gain, and exits. Bad arguments exit with status 2, a failed conversion with 1; SIGINT, SIGTERM or
// SIGHUP drop the run (no temporary file stays, an existing output is left as it was) and exit with
// 128 + the signal.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "common/signal_pipe.h"
#include "convert/clips.h"
#include "convert/engine.h"
#include "convert/job.h"
#include "convert/profiles.h"
#include "convert/run_result.h"
#include "common/host.h"
#include "dvdsource/session.h"
#include "dvdsource/title_open.h"
#include "platform/discnames.h"

namespace {

const char kUsage[] = "usage: convert_title PATH.IFO --profile NAME|INDEX [--title N] [--rate INDEX] "
                      "[--audio TRACK] [--clip FROM-TO]... [--chapter N]... [--out FILE] [--yuv FILE] "
                      "[--serial] [--ffmpeg-args]\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// A wrong argument: what is wrong, then the usage; status 2.
int bad_argument(const std::string &what)
{
    std::fprintf(stderr, "convert_title: %s\n", what.c_str());
    return usage();
}

// A whole unsigned decimal number from `low` to `high`: "1x", "abc", "-1", " 1" or a number past the
// range are refused rather than read as whatever atoi makes of them.
bool parse_number(const std::string &text, long long low, long long high, int *value)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    *value = static_cast<int>(v);
    return true;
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
            if (static_cast<RunState>(m->wParam) == RunState::Complete)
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
    int i = -1;
    if (!row && parse_number(name, 0, kOutputProfileCount - 1, &i))
        row = &output_profiles[i];
    *index = row ? static_cast<int>(row - output_profiles) : -1;
    return row;
}

// Interruption. The handler only writes the signal's number into a pipe; a thread reads it and
// drops the run, so that the run's own clean-up removes its temporary files.
int interruptPipe[2] = {-1, -1};
std::atomic<int> interruptedBy{0};
std::atomic<ConversionEngine *> runningEngine{nullptr};

class InterruptWatch
{
public:
    InterruptWatch()
    {
        if (!catch_termination_signals(interruptPipe, false))
            return;
        reader_ = std::thread([] {
            unsigned char number = 0;
            for (;;) {
                const ssize_t n = read(interruptPipe[0], &number, 1);
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero is the end of the watch, written by the main thread.
                if (n != 1 || number == 0)
                    return;
                int none = 0;
                interruptedBy.compare_exchange_strong(none, number);
                if (ConversionEngine *engine = runningEngine.load())
                    engine->RequestAbandon();
            }
        });
    }
    ~InterruptWatch()
    {
        if (!reader_.joinable())
            return;
        const unsigned char end = 0;
        if (write(interruptPipe[1], &end, 1) == 1)
            reader_.join();
        else
            reader_.detach();
    }
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

private:
    std::thread reader_;
};

// Why the title did not open, from what the open left behind; the status to exit with.
int explain_open_failure(const std::string &ifo, int title, const SourceSettings &s)
{
    std::string found;
    const TitleTable *table = title_table_get();
    if (!disc_find_path(ifo, &found)) {
        std::fprintf(stderr, "convert_title: %s: %s\n", ifo.c_str(), std::strerror(ENOENT));
    } else if (!table || table->count == 0) {
        std::fprintf(stderr, "convert_title: %s is not a title set's IFO that can be read\n", ifo.c_str());
    } else if (title >= table->count) {
        std::fprintf(stderr, "convert_title: --title %d: %s has %d title%s (0 to %d)\n", title, ifo.c_str(),
                     table->count, table->count == 1 ? "" : "s", table->count - 1);
        return 2;
    } else if (s.part_count == 0) {
        std::fprintf(stderr, "convert_title: no VOB file of the title set beside %s\n", ifo.c_str());
    } else {
        std::fprintf(stderr, "convert_title: title %d of %s did not open for decoding\n", title, ifo.c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc < 2)
        return usage();
    const std::string ifo = argv[1];
    if (ifo.compare(0, 2, "--") == 0)
        return bad_argument("the first argument is PATH.IFO, not \"" + ifo + "\"");
    std::string profile, out, yuv;
    int title = 0, rate = -1, audio = 0;
    bool ffmpegArgs = false, serial = false, audioGiven = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::vector<int> chapters;
    const int lastRate = static_cast<int>(sizeof kTargetRates / sizeof kTargetRates[0]) - 1;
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
        static const char *const kWithValue[] = {"--profile", "--title", "--rate", "--audio",
                                                 "--out",     "--yuv",   "--clip", "--chapter"};
        if (std::find(std::begin(kWithValue), std::end(kWithValue), a) == std::end(kWithValue))
            return bad_argument("unknown argument \"" + a + "\"");
        if (i + 1 >= argc)
            return bad_argument(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--profile") {
            profile = v;
        } else if (a == "--title") {
            if (!parse_number(v, 0, INT_MAX, &title))
                return bad_argument("--title takes a title number from 0, not \"" + v + "\"");
        } else if (a == "--rate") {
            if (!parse_number(v, 0, lastRate, &rate))
                return bad_argument("--rate takes a frame rate index from 0 to " + std::to_string(lastRate) +
                                    ", not \"" + v + "\"");
        } else if (a == "--audio") {
            if (!parse_number(v, 0, INT_MAX, &audio))
                return bad_argument("--audio takes a track number from 0, not \"" + v + "\"");
            audioGiven = true;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--yuv") {
            yuv = v;
        } else if (a == "--chapter") {
            int n = 0;
            if (!parse_number(v, 0, INT_MAX, &n))
                return bad_argument("--chapter takes a chapter clip's number from 0, not \"" + v + "\"");
            chapters.push_back(n);
        } else {
            uint32_t from = 0, to = 0;
            if (!parse_clip(v, &from, &to))
                return bad_argument("--clip takes FROM-TO in whole seconds, not \"" + v + "\"");
            ranges.emplace_back(from, to);
        }
    }
    if (profile.empty())
        return bad_argument("--profile is required");
    int index = -1;
    const OutputProfile *row = find_profile(profile, &index);
    if (!row) {
        std::fprintf(stderr, "convert_title: no profile \"%s\" (a profile's name, or 0 to %d)\n",
                     profile.c_str(), kOutputProfileCount - 1);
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
    // The title as the table reads it, for the checks and defaults below; the open that converts
    // it reads the table again.
    const TitleTable *titles = ifo_open_titles(ifo.c_str());
    const DvdTitle *known = titles && title < titles->count ? &titles->titles[title] : nullptr;
    // A track the title does not have would convert to silence: refused as a wrong argument.
    if (audioGiven && known && audio >= known->audio_count) {
        std::fprintf(stderr, "convert_title: title %d has %d audio track(s): there is no track %d\n", title,
                     known->audio_count, audio);
        title_table_reset();
        return 2;
    }
    // The default list has a chapter clip per cell of the title.
    for (const int n : chapters)
        if (known && n >= known->cell_count) {
            std::fprintf(stderr, "convert_title: --chapter %d: title %d has %d chapter clip(s) (0 to %d)\n",
                         n, title, known->cell_count, known->cell_count - 1);
            title_table_reset();
            return 2;
        }
    _VOB_INFO *job = job_create(outTemplate, srcTemplate);
    SourceSettings &s = job->sourceSettings;
    s.title_index = title;
    if (rate >= 0)
        s.target_rate_index = rate;
    else if (known)  // the title's own rate, as a new job of the main window starts with
        s.target_rate_index = target_rate_index_for(known->frame_rate);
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

    // Watched from here on: the open below may take a while on a large title set, and whatever the
    // run writes must go again when it is interrupted.
    InterruptWatch watch;
    const auto interrupted = [](bool written) {
        const int sig = interruptedBy.load();
        std::fprintf(stderr, "convert_title: interrupted by signal %d; %s\n", sig,
                     written ? "the output had already been finished" : "nothing was written");
        return 128 + sig;
    };
    TitleParts parts;
    const int loaded = dvdsrc_open_title(ifo.c_str(), &s, &parts);
    if (!loaded) {
        const int status = explain_open_failure(ifo, title, s);
        job_release(job);
        return status;
    }
    const TitleTable *table = title_table_get();
    const ClipTimeline timeline{&table->titles[title], s.duration, true};
    _Array<_CLIP_INFO> clips(16);
    BuildDefaultClips(timeline, &clips);
    for (const int n : chapters) {
        clips[0].checked = 0;
        if (n + 1 < clips.count)
            clips[n + 1].checked = 1;
    }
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

    ConsoleReporter reporter;
    FILE *yuvFile = nullptr;
    int exitCode = 0;
    {
        ConversionEngine engine;
        ConversionInputs inputs;
        inputs.options = &job->options;
        inputs.source = &s;
        inputs.title = &table->titles[title];
        inputs.clips = &clips;
        // No window: no preview to post.
        inputs.previewInterval = 0;
        // The output guards below read the source's settings.
        engine.TakeInputs(inputs);
        engine.control().reporter = &reporter;
        engine.control().sourceLoaded = true;
        engine.serial = serial;
        // The pictures' file is guarded as the output is: never a file of the source, never a name
        // the disc's lookups would read in place of one of its files. A pipe is fine.
        if (!yuv.empty() && engine.ShadowsSource(&job->options, yuv)) {
            std::fprintf(stderr, "convert_title: will not write %s: %s\n", yuv.c_str(),
                         job->options.errorDetail.c_str());
            job_release(job);
            return 1;
        }
        if (!yuv.empty() && !(yuvFile = std::fopen(yuv.c_str(), "wb"))) {
            std::fprintf(stderr, "convert_title: cannot write %s: %s\n", yuv.c_str(), std::strerror(errno));
            job_release(job);
            return 1;
        }
        if (yuvFile)
            engine.videoTap = [yuvFile](const AVFrame *f) {
                for (int p = 0; p < 3; ++p) {
                    const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
                    for (int y = 0; y < h; ++y)
                        std::fwrite(f->data[p] + y * f->linesize[p], 1, static_cast<size_t>(w), yuvFile);
                }
            };
        if (interruptedBy) {
            if (yuvFile) {
                std::fclose(yuvFile);
                struct stat sb;
                if (stat(yuv.c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
                    std::remove(yuv.c_str());
            }
            job_release(job);
            return interrupted(false);
        }
        engine.StartWorker(inputs);
        // Published once started: the start clears any earlier stop. A signal that came in between
        // is seen here.
        runningEngine = &engine;
        if (interruptedBy)
            engine.RequestAbandon();
        engine.Join();
        runningEngine = nullptr;
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ConversionTimings &t = engine.timings();
        std::fprintf(stderr,
                     "decode=%.3f prepare=%.3f video_encode=%.3f audio_encode=%.3f mux=%.3f wall=%.3f\n",
                     t.decode, t.prepare, t.videoEncode, t.audioEncode, t.mux, secs);
        std::printf("frames=%d fps=%.1f\n", reporter.framesDone, secs > 0 ? reporter.framesDone / secs : 0.0);
        if (interruptedBy) {
            exitCode = -1;
        } else if (job->options.errorCode) {
            std::fprintf(stderr, "convert_title: %s (result %d)\n",
                         conversion_failure_text(job->options).c_str(), job->options.errorCode);
            exitCode = 1;
        } else if (!reporter.complete) {
            std::fprintf(stderr, "convert_title: the conversion did not complete\n");
            exitCode = 1;
        }
    }
    if (yuvFile) {
        std::fclose(yuvFile);
        // The pictures of a run cut short are no reference for anything.
        struct stat sb;
        if (exitCode < 0 && !reporter.complete && stat(yuv.c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
            std::remove(yuv.c_str());
    }
    dvdsrc_close();
    job_release(job);
    title_table_reset();
    return exitCode < 0 ? interrupted(reporter.complete) : exitCode;
}
