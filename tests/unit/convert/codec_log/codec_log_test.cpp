/*
 * Tests capture_codec_log, which takes log calls in FFmpeg's callback form and files finished
 * lines into the shared list from codec_log_list(). Each call goes through log_to_capture, which
 * packs its arguments into a va_list, and logged() copies the list under its mutex. Fragments
 * without a line feed are joined into one entry, which gets a prefix only from the first
 * fragment's context. Calls above the av_log level are dropped. Each case clears the list and sets
 * the level before logging, and LevelGuard puts the level back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "convert/codec_log_list.h"

namespace {

// Gives namedClass an item_name, so lines logged through a context of that class get a "[fake
// muxer @ ...]" prefix.
const char *fake_item_name(void *) { return "fake muxer"; }

const AVClass namedClass = [] {
    AVClass c{};
    c.class_name = "fake";
    c.item_name = fake_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();
// Has no item_name, so lines logged through this class carry no prefix.
const AVClass namelessClass = [] {
    AVClass c{};
    c.class_name = "nameless";
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();

// Contexts as FFmpeg sees them: the class record's address is the first word.
struct FakeContext {
    // Must stay the first member, because the context's first word is read as the address of its
    // class record.
    const AVClass *cls;
};
FakeContext named{&namedClass};
FakeContext nameless{&namelessClass};

// Turns the variadic call into the va_list form that capture_codec_log takes as a log callback;
// va_end must follow the call.
void log_to_capture(void *ctx, int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    capture_codec_log(ctx, level, fmt, args);
    va_end(args);
}

// Returns a copy taken under the list's lock, so checking it cannot race with threads that are
// still logging.
std::vector<std::string> logged()
{
    CodecLogList &list = codec_log_list();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.lines;
}

// Builds the prefix the tests expect for a named context; 64 bytes holds the bracketed name and a
// printed pointer.
std::string prefix_of(const AVClass *cls)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "[fake muxer @ %p]", static_cast<const void *>(cls));
    return buf;
}

// Puts the log level back whatever a case set.
struct LevelGuard {
    // Saves the level when the guard is made, so an ASSERT that ends a case early still restores
    // it.
    int saved = av_log_get_level();
    ~LevelGuard() { av_log_set_level(saved); }
};

struct Call {
    void *ctx;
    int level;
    const char *fmt;
    // Passed on every call; a format with no %s never reads it.
    std::string arg;  // the one %s argument, when fmt has it
};

struct Case {
    const char *name;
    int logLevel;
    std::vector<Call> calls;
    std::vector<std::string> expected;
};

TEST(CaptureCodecLog, JoinsPrefixesAndFiltersAsFfmpegDoes)
{
    LevelGuard keepLevel;
    const std::string p = prefix_of(&namedClass);
    const std::string longText(20000, 'x');
    const std::vector<Case> cases = {
        {"fragments without a line feed join into one entry, prefixed once",
         AV_LOG_INFO,
         {{&named, AV_LOG_INFO, "Stream #%s", "0"},
          {&named, AV_LOG_INFO, ": Video", ""},
          {&named, AV_LOG_INFO, " mpeg2video%s\n", ""}},
         {p + "Stream #0: Video mpeg2video\n"}},
        {"the prefix comes from the first fragment's context only",
         AV_LOG_INFO,
         {{nullptr, AV_LOG_INFO, "a", ""},
          {&named, AV_LOG_INFO, "b\n", ""},
          {&named, AV_LOG_INFO, "c\n", ""}},
         {"ab\n", p + "c\n"}},
        {"a null context and a class without item_name give no prefix",
         AV_LOG_INFO,
         {{nullptr, AV_LOG_ERROR, "no context\n", ""}, {&nameless, AV_LOG_ERROR, "no name\n", ""}},
         {"no context\n", "no name\n"}},
        {"a line feed inside a format does not end the line",
         AV_LOG_INFO,
         {{&named, AV_LOG_INFO, "one\ntwo", ""}, {nullptr, AV_LOG_INFO, " three\n", ""}},
         {p + "one\ntwo three\n"}},
        {"a 20000-character message is kept whole",
         AV_LOG_INFO,
         {{&named, AV_LOG_WARNING, "%s\n", longText}},
         {p + longText + "\n"}},
        {"above the level dropped, at the level kept",
         AV_LOG_WARNING,
         {{&named, AV_LOG_INFO, "too chatty\n", ""},
          {&named, AV_LOG_WARNING, "warned\n", ""},
          {&named, AV_LOG_WARNING | (2 << 8), "tinted\n", ""}},
         {p + "warned\n", p + "tinted\n"}},
        {"nothing is kept while the level is quiet",
         AV_LOG_QUIET,
         {{&named, AV_LOG_PANIC, "panic\n", ""}, {&named, AV_LOG_ERROR, "error\n", ""}},
         {}},
        {"a debug line is kept once the level is raised",
         AV_LOG_DEBUG,
         {{&named, AV_LOG_DEBUG, "debug %s\n", "qp"}},
         {p + "debug qp\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        codec_log_clear();
        // Set before the calls, because filtering happens when each fragment is captured, not when
        // the list is read.
        av_log_set_level(c.logLevel);
        for (const Call &call : c.calls)
            log_to_capture(call.ctx, call.level, call.fmt, call.arg.c_str());
        const std::vector<std::string> lines = logged();
        // An ASSERT, so a wrong count stops the case before expected[i] is indexed past its end.
        ASSERT_EQ(lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // Checked apart from the text, so a cut-short 20000-character entry shows up as a
            // length mismatch.
            EXPECT_EQ(lines[i].size(), c.expected[i].size()) << "entry " << i;
            EXPECT_EQ(lines[i], c.expected[i]) << "entry " << i;
        }
    }
}

// Encoder threads log at the same time; every entry must be one thread's line, whole.
TEST(CaptureCodecLog, ConcurrentThreadsNeverTearOrMixLines)
{
    LevelGuard keepLevel;
    av_log_set_level(AV_LOG_INFO);
    codec_log_clear();
    constexpr int threads = 4, perThread = 1000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                // Two fragments per line, so a shared half-built line would show as mixed entries.
                log_to_capture(&named, AV_LOG_INFO, "thread %s", std::to_string(t).c_str());
                log_to_capture(nullptr, AV_LOG_INFO, " line %s\n", std::to_string(i).c_str());
            }
        });
    for (std::thread &w : workers)
        w.join();

    const std::vector<std::string> lines = logged();
    // Two fragments make one line, so 4 threads of 1000 lines each give exactly 4000 entries.
    ASSERT_EQ(lines.size(), size_t(threads * perThread));
    const std::string p = prefix_of(&namedClass);
    std::vector<int> next(threads, 0);
    for (const std::string &line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(line.compare(0, p.size(), p), 0) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + p.size(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        // Each thread's lines arrive in its own order, and exactly as written.
        EXPECT_EQ(i, next[t]) << line;
        EXPECT_EQ(line, p + "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        // Holds the next line number each thread should produce; a skipped or repeated number
        // fails the EXPECT above.
        next[t] = i + 1;
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], perThread) << "thread " << t;
}

// The real library's complaint about a bad option value, through the installed callback.
TEST(CaptureCodecLog, KeepsTheEncodersOptionComplaintAsOneLine)
{
    LevelGuard keepLevel;
    av_log_set_level(AV_LOG_INFO);
    codec_log_clear();

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    ASSERT_NE(codec, nullptr);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ASSERT_NE(ctx, nullptr);
    ctx->width = 352;
    ctx->height = 288;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    AVDictionary *opts = nullptr;
    // "full" is the value that the library's complaint, checked below, quotes back.
    av_dict_set(&opts, "motion_est", "full", 0);

    // Installed only around avcodec_open2 and replaced by the default before the frees, so nothing
    // else lands in the list.
    av_log_set_callback(capture_codec_log);
    avcodec_open2(ctx, codec, &opts);
    av_log_set_callback(av_log_default_callback);
    av_dict_free(&opts);
    avcodec_free_context(&ctx);

    const std::string text = "Unable to parse option value \"full\"\n";
    std::vector<std::string> hits;
    for (const std::string &line : logged())
        if (line.find("Unable to parse option value") != std::string::npos)
            hits.push_back(line);
    ASSERT_EQ(hits.size(), 1u);
    // The prefix comes from the encoder context's own item_name; its address changes from run to
    // run, so only the start is compared.
    EXPECT_EQ(hits[0].rfind("[mpeg2video encoder @ 0x", 0), 0u) << hits[0];
    ASSERT_GE(hits[0].size(), text.size());
    EXPECT_EQ(hits[0].substr(hits[0].size() - text.size()), text) << hits[0];
}

}  // namespace
