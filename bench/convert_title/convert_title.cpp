// convert_title PATH.IFO --profile NAME|INDEX [--title N] [--rate INDEX] [--audio TRACK]
//               [--clip FROM-TO]... [--chapter N]... [--crop L;T;R;B] [--pad L;T;R;B] [--size WxH]
//               [--out FILE] [--yuv FILE] [--serial] [--ffmpeg-args]
// Converts one DVD title with a built-in profile through the conversion worker, without a window:
// the job made as the main window makes it, the title opened as the clip editor opens it, the
// default clips ("Convert All"), or the --clip ranges (whole seconds) and the default list's
// chapter clips --chapter N ("Chapter #N ", from 0) checked in its place; without --rate the session
// delivers the title's own frame rate. The profile takes the title's norm (its picture size and
// rate) as a new job's does; --size, --crop and --pad then set the frame size and the bands in
// pixels as the wizard's Video tab does. Boxes go to standard error and are answered at once (OK,
// or Yes to a question). --yuv writes the pictures as handed to the video encoder (raw 4:2:0), to a
// file treated as the output is (beside its name until the run has finished, never through a link,
// a replaced file's permission bits kept), or straight into a FIFO or a device.
// --serial runs every stage on the worker thread, one after another (the reference the staged run
// must match byte for byte). Ends with `frames=N fps=X`, after the busy seconds of each stage on
// standard error (`decode=S prepare=S video_encode=S audio_encode=S mux=S wall=S`). --ffmpeg-args
// prints the ffmpeg tool's output options for the job's settings (the profile in the title's
// norm, with the size and bands given), with the session's audio gain, and exits. Bad arguments
// exit with status 2, a failed conversion with 1; SIGINT, SIGTERM or SIGHUP drop the run (no
// temporary file stays, an existing output is left as it was) and exit with 128 + the signal.

#include <fcntl.h>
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
#include "convert/engine/output_file.h"
#include "convert/job.h"
#include "convert/profiles.h"
#include "convert/run_result.h"
#include "common/host.h"
#include "dvdsource/session.h"
#include "dvdsource/title_open.h"
#include "platform/discnames.h"

namespace {

const char kUsage[] = "usage: convert_title PATH.IFO --profile NAME|INDEX [--title N] [--rate INDEX] "
                      "[--audio TRACK] [--clip FROM-TO]... [--chapter N]... [--crop L;T;R;B] [--pad L;T;R;B] "
                      "[--size WxH] [--out FILE] [--yuv FILE] [--serial] [--ffmpeg-args]\n";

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
// by position in the profile table: the video encoder, then the rest. The picture between them
// (size, bands, rate, GOP) is the job's.
const char *const kFfmpegArgs[kOutputProfileCount][2] = {
    {"-c:v msmpeg4", "-b:v 1150k -pix_fmt yuv420p -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -f avi"},
    {"-c:v msmpeg4", "-b:v 1150k -pix_fmt yuv420p -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -f avi"},
    {"-c:v mpeg1video", "-b:v 1150k -pix_fmt yuv420p -c:a mp2 -b:a 192k -ar 44100 -ac 2 -f mpeg"},
    {"-c:v mpeg2video", "-b:v 6000k -pix_fmt yuv420p -c:a mp2 -b:a 224k -ar 44100 -ac 2 -f vob"},
    {"-c:v mpeg1video",
     "-b:v 1150k -maxrate 1150k -minrate 1150k -bufsize 327680 -pix_fmt yuv420p -c:a mp2 "
     "-b:a 224k -ar 44100 -ac 2 -f vcd -packetsize 2324 -muxrate 1411200 -muxpreload 0.44"},
    {"-c:v mpeg2video", "-b:v 2040k -maxrate 2516k -bufsize 1835008 -scan_offset 1 -pix_fmt yuv420p -c:a mp2 "
                        "-b:a 224k -ar 44100 -ac 2 -f svcd -packetsize 2324"},
    {"-vn", "-c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -f mp3"},
};

// The job's picture as the ffmpeg tool's options: the crop, the scale to the frame size and the pad
// as filters when there are bands (else the size alone), the rate and the GOP.
std::string ffmpeg_picture(const ConvertOptions &o)
{
    const auto n = [](int v) { return std::to_string(v); };
    std::string s;
    if (o.cropLeft || o.cropTop || o.cropRight || o.cropBottom || o.padLeft || o.padTop || o.padRight ||
        o.padBottom) {
        s = "-vf crop=iw-" + n(o.cropLeft + o.cropRight) + ":ih-" + n(o.cropTop + o.cropBottom) + ":" +
            n(o.cropLeft) + ":" + n(o.cropTop) + ",scale=" + n(o.frameWidth) + ":" + n(o.frameHeight);
        if (o.padLeft || o.padTop || o.padRight || o.padBottom)
            s += ",pad=" + n(o.frameWidth + o.padLeft + o.padRight) + ":" +
                 n(o.frameHeight + o.padTop + o.padBottom) + ":" + n(o.padLeft) + ":" + n(o.padTop);
    } else {
        s = "-s " + n(o.frameWidth) + "x" + n(o.frameHeight);
    }
    const std::string rate =
        o.frameRateBase == 1 ? n(o.frameRateNum) : n(o.frameRateNum) + "/" + n(o.frameRateBase);
    return s + " -r " + rate + " -g " + n(o.gopSize);
}

// No band or frame side above this is taken: no encoder of the profiles takes a larger picture.
constexpr int kLargestSide = 4096;

// Four whole numbers from 0 separated by ";", as left;top;right;bottom.
bool parse_bands(const std::string &text, int bands[4])
{
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t end = i < 3 ? text.find(';', at) : text.size();
        if (end == std::string::npos || !parse_number(text.substr(at, end - at), 0, kLargestSide, &bands[i]))
            return false;
        at = end + 1;
    }
    return true;
}

// WxH, both even whole numbers from 2.
bool parse_size(const std::string &text, int *width, int *height)
{
    const size_t x = text.find('x');
    return x != std::string::npos && parse_number(text.substr(0, x), 2, kLargestSide, width) &&
           parse_number(text.substr(x + 1), 2, kLargestSide, height) && *width % 2 == 0 && *height % 2 == 0;
}

// Answers every report at once, right where it is posted; boxes are printed.
class ConsoleReporter final : public WorkerReporter
{
public:
    int framesDone = 0;
    bool complete = false;
    RunResult result;  // what the run's last report carried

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
            if (static_cast<RunState>(m->wParam) == RunState::Finished && m->result)
                result = *m->result;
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

// The pictures' file (--yuv). A file is written as the run writes its output: under a temporary
// name beside its own, renamed over it only once the run has finished, so that a link there is
// replaced rather than followed, a replaced file keeps its permission bits and a run cut short
// leaves an existing file as it was. A FIFO or a device has a reader at its other end and nothing
// to replace: it is written as it is.
class PictureFile
{
public:
    PictureFile() = default;
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;
    // What was not committed goes.
    ~PictureFile() { Discard(); }

    // False, with the reason, when `name` cannot be written.
    bool Open(const std::string &name, std::string *why)
    {
        name_ = name;
        if (const int err = output_name_error(name)) {
            *why = std::strerror(err);
            return false;
        }
        struct stat sb;
        const bool exists = lstat(name.c_str(), &sb) == 0;
        int fd = -1;
        if (exists && (S_ISFIFO(sb.st_mode) || S_ISCHR(sb.st_mode))) {
            fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        } else if (exists && !S_ISREG(sb.st_mode) && !S_ISLNK(sb.st_mode)) {
            *why = "it is not a regular file";
            return false;
        } else {
            fd = create_temporary_beside(name, &temp_);
        }
        if (fd >= 0 && !(file_ = fdopen(fd, "wb")))
            close(fd);
        if (!file_) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    void Write(const AVFrame *f)
    {
        for (int p = 0; p < 3; ++p) {
            const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
            for (int y = 0; y < h; ++y)
                std::fwrite(f->data[p] + y * f->linesize[p], 1, static_cast<size_t>(w), file_);
        }
    }
    // Every picture written and closed, then the temporary file renamed over the name; false with
    // the reason (the temporary file is gone then).
    bool Commit(std::string *why)
    {
        const bool written = !std::ferror(file_) && std::fflush(file_) == 0;
        int err = written ? 0 : errno ? errno : EIO;
        if (std::fclose(file_) != 0 && !err)
            err = errno;
        file_ = nullptr;
        if (!err && !temp_.empty() && rename(temp_.c_str(), name_.c_str()) != 0)
            err = errno;
        if (!err)
            temp_.clear();
        Discard();
        if (err)
            *why = std::strerror(err);
        return err == 0;
    }
    void Discard()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        if (!temp_.empty())
            unlink(temp_.c_str());
        temp_.clear();
    }

private:
    std::string name_, temp_;
    FILE *file_ = nullptr;
};

// Why the title did not open, from what the open left behind; the status to exit with.
int explain_open_failure(const std::string &ifo, int title, const SourceSettings &s)
{
    std::string found;
    const TitleTable *table = title_table_get();
    struct stat sb;
    if (!disc_find_path(ifo, &found)) {
        std::fprintf(stderr, "convert_title: %s: %s\n", ifo.c_str(), std::strerror(ENOENT));
    } else if (stat(found.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
        std::fprintf(stderr, "convert_title: %s is not a regular file\n", ifo.c_str());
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
    int crop[4] = {}, pad[4] = {}, width = 0, height = 0;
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
        static const char *const kWithValue[] = {"--profile", "--title", "--rate",   "--audio",
                                                 "--out",     "--yuv",   "--clip",   "--crop",
                                                 "--pad",     "--size",  "--chapter"};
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
        } else if (a == "--out" || a == "--yuv") {
            // An empty name is no file: taken for none, it would write the default output or no
            // pictures without a word.
            if (v.empty())
                return bad_argument(a + " takes a file name, not \"\"");
            (a == "--out" ? out : yuv) = v;
        } else if (a == "--crop" || a == "--pad") {
            if (!parse_bands(v, a == "--crop" ? crop : pad))
                return bad_argument(a + " takes L;T;R;B, four whole numbers of pixels from 0 to " +
                                    std::to_string(kLargestSide) + ", not \"" + v + "\"");
        } else if (a == "--size") {
            if (!parse_size(v, &width, &height))
                return bad_argument("--size takes WxH, even whole numbers from 2 to " +
                                    std::to_string(kLargestSide) + ", not \"" + v + "\"");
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
    // A new job's profile in the title's norm, then what the Video tab would set over it.
    if (known)
        job->options.titleNorm = video_norm_for_rate(known->frame_rate);
    output_profile_apply(row, &job->options);
    ConvertOptions &o = job->options;
    if (width) {
        o.frameWidth = width;
        o.frameHeight = height;
    }
    o.cropLeft = crop[0], o.cropTop = crop[1], o.cropRight = crop[2], o.cropBottom = crop[3];
    o.padLeft = pad[0], o.padTop = pad[1], o.padRight = pad[2], o.padBottom = pad[3];
    if (ffmpegArgs) {
        // The session multiplies 2.0 sound by its audio gain and clips it to 16 bits before any
        // encoder sees it; ffmpeg is given the same gain and clipping so that both encoders are fed
        // the same sound (an MP3 encoder's work depends on what it encodes).
        const std::string rest = kFfmpegArgs[index][1];
        const size_t container = rest.rfind(" -f ");
        const std::string picture = o.videoDisabled ? "" : " " + ffmpeg_picture(o);
        std::printf("%s%s %s -af volume=%g,aformat=sample_fmts=s16%s\n", kFfmpegArgs[index][0],
                    picture.c_str(), rest.substr(0, container).c_str(), s.audio_gain,
                    rest.substr(container).c_str());
        job_release(job);
        title_table_reset();
        return 0;
    }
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
    if (crop[0] + crop[2] >= dvdsrc_frame_width() || crop[1] + crop[3] >= dvdsrc_frame_height()) {
        std::fprintf(stderr,
                     "convert_title: --crop %d;%d;%d;%d leaves nothing of the title's %dx%d pictures\n",
                     crop[0], crop[1], crop[2], crop[3], dvdsrc_frame_width(), dvdsrc_frame_height());
        dvdsrc_close();
        job_release(job);
        title_table_reset();
        return 2;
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
    // Outlives the engine, whose worker writes into it.
    PictureFile pictures;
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
        engine.control().SetReporter(&reporter);
        engine.control().MarkSourceLoaded(true);
        engine.seams.serial = serial;
        // The pictures' file is guarded as the output is: never a file of the source, never a name
        // the disc's lookups would read in place of one of its files. A pipe is fine.
        std::string shadowed;
        if (!yuv.empty() && OutputFile::ShadowsSource(&s, job->options.inputFileName, yuv, &shadowed)) {
            std::fprintf(stderr, "convert_title: will not write %s: %s\n", yuv.c_str(), shadowed.c_str());
            job_release(job);
            return 1;
        }
        std::string why;
        if (!yuv.empty() && !pictures.Open(yuv, &why)) {
            std::fprintf(stderr, "convert_title: cannot write %s: %s\n", yuv.c_str(), why.c_str());
            job_release(job);
            return 1;
        }
        if (!yuv.empty())
            engine.seams.videoTap = [&pictures](const AVFrame *f) { pictures.Write(f); };
        if (interruptedBy) {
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
        const ConversionTimings &t = engine.conversion().timings();
        std::fprintf(stderr,
                     "decode=%.3f prepare=%.3f video_encode=%.3f audio_encode=%.3f mux=%.3f wall=%.3f\n",
                     t.decode, t.prepare, t.videoEncode, t.audioEncode, t.mux, secs);
        std::printf("frames=%d fps=%.1f\n", reporter.framesDone, secs > 0 ? reporter.framesDone / secs : 0.0);
        if (interruptedBy) {
            exitCode = -1;
        } else if (reporter.result.errorCode) {
            std::fprintf(stderr, "convert_title: %s (result %d)\n",
                         conversion_failure_text(job->options.outputFileName, reporter.result).c_str(),
                         reporter.result.errorCode);
            exitCode = 1;
        } else if (!reporter.complete) {
            std::fprintf(stderr, "convert_title: the conversion did not complete\n");
            exitCode = 1;
        }
    }
    // The pictures go in place with the output they belong to; those of a run that did not finish
    // its output go with it.
    std::string why;
    if (!yuv.empty() && reporter.complete && !reporter.result.errorCode && !pictures.Commit(&why)) {
        std::fprintf(stderr, "convert_title: cannot write %s: %s\n", yuv.c_str(), why.c_str());
        if (exitCode == 0)
            exitCode = 1;
    }
    pictures.Discard();
    dvdsrc_close();
    job_release(job);
    title_table_reset();
    return exitCode < 0 ? interrupted(reporter.complete) : exitCode;
}
