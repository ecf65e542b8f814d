// The muxer stage on its own: the staged run's requests finish out of their order (the video and
// the audio encoder run at their own pace) and must reach the file in their numbers' order; a
// failure a request carries ends the writing at its turn, after the packets before it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "convert/encode_pipeline.h"
#include "convert/engine/muxer.h"

namespace {

// A one-stream container writing a line per packet (framecrc) into memory.
struct MemoryContainer {
    AVFormatContext *oc = nullptr;

    MemoryContainer()
    {
        if (avformat_alloc_output_context2(&oc, nullptr, "framecrc", nullptr) < 0 || !oc)
            return;
        AVStream *st = avformat_new_stream(oc, nullptr);
        st->time_base = AVRational{1, 25};
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        st->codecpar->width = 16;
        st->codecpar->height = 16;
        st->codecpar->format = 0;
        if (avio_open_dyn_buf(&oc->pb) < 0 || avformat_write_header(oc, nullptr) < 0) {
            avformat_free_context(oc);
            oc = nullptr;
        }
    }
    ~MemoryContainer()
    {
        if (!oc)
            return;
        uint8_t *buffer = nullptr;
        avio_close_dyn_buf(oc->pb, &buffer);
        av_free(buffer);
        avformat_free_context(oc);
    }
    // The time stamps of the packets written, in the file's order.
    std::vector<int64_t> written()
    {
        av_write_trailer(oc);
        uint8_t *buffer = nullptr;
        const int size = avio_close_dyn_buf(oc->pb, &buffer);
        oc->pb = nullptr;
        std::string text(reinterpret_cast<char *>(buffer), static_cast<size_t>(std::max(size, 0)));
        av_free(buffer);
        std::vector<int64_t> pts;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            long long stream = 0, dts = 0, p = 0;
            if (line.empty() || line[0] == '#')
                continue;
            if (std::sscanf(line.c_str(), "%lld, %lld, %lld", &stream, &dts, &p) == 3)
                pts.push_back(p);
        }
        return pts;
    }
};

// Request `number` with one packet stamped with its number, or only the failure `error`.
EncodedRequest request(int64_t number, int error = 0)
{
    EncodedRequest r;
    r.number = number;
    r.error = error;
    PacketPtr p(av_packet_alloc());
    if (av_new_packet(p.get(), 8) == 0) {
        std::fill(p->data, p->data + 8, static_cast<uint8_t>(number));
        p->pts = p->dts = number;
        p->duration = 1;
        p->stream_index = 0;
        r.packets.push_back(std::move(p));
    }
    return r;
}

// `order` handed to a muxer running on a thread of its own, as the encoders hand their requests on.
void mux_in_order(Muxer &muxer, EncodePipeline &pipeline, const std::vector<int64_t> &order,
                  const std::vector<int64_t> &failing = {})
{
    std::thread stage([&] { muxer.Loop(pipeline); });
    for (int64_t n : order) {
        const bool fails = std::find(failing.begin(), failing.end(), n) != failing.end();
        if (!pipeline.encoded.push(request(n, fails ? AVERROR(EIO) : 0)))
            break;  // aborted after a failure
    }
    pipeline.encoded.close();
    stage.join();
}

}  // namespace

TEST(EngineStages, MuxerWritesRequestsInTheirNumbersOrderWhateverOrderTheyFinish)
{
    // Blocks finished backwards, the video encoder far ahead of the audio, and in order.
    std::vector<int64_t> backwards;
    for (int64_t block = 0; block < 40; block += 5)
        for (int64_t i = 4; i >= 0; --i)
            backwards.push_back(block + i);
    std::vector<int64_t> apart;
    for (int64_t n = 0; n < 40; n += 2)
        apart.push_back(n + 1);
    for (int64_t n = 0; n < 40; n += 2)
        apart.push_back(n);
    std::vector<int64_t> ordered;
    for (int64_t n = 0; n < 40; ++n)
        ordered.push_back(n);
    for (const std::vector<int64_t> &order : {backwards, apart, ordered}) {
        MemoryContainer file;
        ASSERT_NE(file.oc, nullptr);
        Muxer muxer;
        muxer.Open(file.oc);
        EncodePipeline pipeline;
        mux_in_order(muxer, pipeline, order);
        EXPECT_EQ(muxer.error(), 0);
        EXPECT_FALSE(pipeline.failed);
        const std::vector<int64_t> pts = file.written();
        ASSERT_EQ(pts.size(), order.size());
        for (size_t i = 0; i < pts.size(); ++i)
            EXPECT_EQ(pts[i], static_cast<int64_t>(i)) << "packet " << i;
    }
}

TEST(EngineStages, MuxerStopsAtAFailureInItsTurnAndAbortsThePipeline)
{
    // Request 6 fails; 7 and 8 finished before it and must not be written, 0-5 and 6's own packet must.
    const std::vector<int64_t> order{0, 1, 2, 7, 8, 3, 4, 5, 6, 9, 10, 11};
    MemoryContainer file;
    ASSERT_NE(file.oc, nullptr);
    Muxer muxer;
    muxer.Open(file.oc);
    EncodePipeline pipeline;
    mux_in_order(muxer, pipeline, order, {6, 10});
    EXPECT_EQ(muxer.error(), AVERROR(EIO));
    EXPECT_TRUE(pipeline.failed);
    EncodedRequest late;
    EXPECT_FALSE(pipeline.encoded.pop(late)) << "the queue is aborted";
    const std::vector<int64_t> pts = file.written();
    ASSERT_EQ(pts.size(), 7u);
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_EQ(pts[i], static_cast<int64_t>(i));
}

TEST(EngineStages, MuxerOpenedAgainStartsFromRequestZero)
{
    // A second run of the same engine numbers its requests from zero again.
    Muxer muxer;
    for (int run = 0; run < 2; ++run) {
        MemoryContainer file;
        ASSERT_NE(file.oc, nullptr);
        muxer.Open(file.oc);
        EncodePipeline pipeline;
        mux_in_order(muxer, pipeline, {1, 0, 2});
        EXPECT_EQ(muxer.error(), 0) << "run " << run;
        ASSERT_EQ(file.written().size(), 3u) << "run " << run;
    }
}
