/*
 * Links the video encoder, the audio encoder and the muxer of a run and chooses how requests reach
 * them. Without `staged`, Deliver, Sound and Flush encode at once and write through the muxer on
 * the caller's thread. With `staged`, Start builds an EncodePipeline with a thread per active
 * encoder and one for the muxer, the preparation stage before the video encoder where worthwhile;
 * requests are numbered and queued, and the muxer writes them in number order. Stop joins those
 * threads and must come before Close.
 */
#include "convert/engine/encoder_chain.h"

#include "convert/engine/output_stream.h"

EncoderChain::~EncoderChain()
{
    // A chain destroyed with threads running drops their work and joins them, so none outlives the
    // stages it uses.
    if (pipeline_) {
        int error = 0;
        Stop(false, error);
    }
}

void EncoderChain::Start(std::vector<OutputStreamState> &streams, AVFormatContext *container, bool staged,
                         PicturePreparer *prep, const std::function<void(const AVFrame *)> &tap)
{
    prepareSeconds_ = 0;
    OutputStreamState *video = nullptr;
    // The last video stream that needs encoding, or null when none does; video_ is opened either
    // way.
    for (OutputStreamState &s : streams)
        if (s.isVideo && s.encodingNeeded)
            video = &s;
    video_.Open(video, sliceLanes_);
    audio_.Open(streams);
    muxer_.Open(container);
    if (!staged)
        return;
    // Video queue depth 1 when the encoder splits pictures over its own lanes, else
    // kOneThreadVideoDepth.
    pipeline_ = std::make_unique<EncodePipeline>(video_.splits() ? 1 : kOneThreadVideoDepth);
    EncodePipeline *p = pipeline_.get();
    // Threads only for stages with work: video, and the preparation stage, where a picture stream
    // is encoded, audio where a sound stream is; the muxer always.
    if (video_.stream()) {
        p->videoThread = std::thread([this, p] { video_.Loop(p->video, p->encoded); });
        if (prep && PrepStage::Worthwhile(*prep)) {
            prepStage_ = std::make_unique<PrepStage>(*p);
            prepStage_->Start(*prep, *video_.stream(), tap);
        }
    }
    if (audio_.active())
        p->audioThread = std::thread([this, p] { audio_.Loop(p->audio, p->encoded); });
    p->muxThread = std::thread([this, p] { muxer_.Loop(*p); });
}

bool EncoderChain::Stop(bool drain, int &error)
{
    error = 0;
    // One-thread run: nothing is queued, so the result is `drain` and the error 0.
    if (!pipeline_)
        return drain;
    EncodePipeline &p = *pipeline_;
    if (!drain)
        p.Abort();
    // The preparation stage first: it feeds the video encoder, flush included.
    if (prepStage_) {
        prepareSeconds_ = prepStage_->Finish();
        prepStage_.reset();
    }
    // Closed input queues end the encoder loops; the encoded queue closes only after both are
    // joined, so the muxer gets every result before its loop ends.
    p.video.close();
    p.audio.close();
    if (p.videoThread.joinable())
        p.videoThread.join();
    if (p.audioThread.joinable())
        p.audioThread.join();
    p.encoded.close();
    p.muxThread.join();
    const bool whole = drain && !p.failed;
    pipeline_.reset();
    error = muxer_.error();
    return whole;
}

void EncoderChain::Close()
{
    video_.Close();
    audio_.Close();
    muxer_.Close();
}

int EncoderChain::Deliver(bool to_video, EncodeRequest &&request)
{
    if (pipeline_) {
        // Numbered in the one-thread run's order: the muxer writes by the numbers.
        request.number = pipeline_->nextNumber++;
        // A queue that refuses the request, as after an abort, gives kAborted.
        if (to_video && prepStage_)
            return prepStage_->PassOn(std::move(request)) ? 0 : kAborted;
        return (to_video ? pipeline_->video : pipeline_->audio).push(std::move(request)) ? 0 : kAborted;
    }
    EncodedRequest done;
    // One-thread run: encoded and written before returning, so the call order is the file's order.
    if (to_video)
        video_.Encode(request, done);
    else
        audio_.Encode(request, done);
    return muxer_.Write(done);
}

int EncoderChain::AwaitVideoRoom()
{
    // Nothing to wait for in the one-thread run, nor where the preparation stage takes the
    // pictures.
    if (!pipeline_ || prepStage_)
        return 0;
    return pipeline_->video.await_room() ? 0 : kAborted;
}

int EncoderChain::HandPicture(DecodedFrame &pic, int width, int height, int chroma_format, bool deinterlace,
                              int64_t clock)
{
    // Only for a chain that prepares(); the picture takes the next number like any request. Hand's
    // negative result passes on, positive is success, 0 becomes kAborted.
    const int r =
        prepStage_->Hand(pic, width, height, chroma_format, deinterlace, clock, pipeline_->nextNumber++);
    return r < 0 ? r : r > 0 ? 0 : kAborted;
}

int EncoderChain::Sound(int64_t clock, const int16_t *samples, int frames)
{
    if (!audio_.active())
        return 0;
    if (pipeline_) {
        EncodeRequest q;
        q.kind = EncodeRequest::SOUND;
        q.clock = clock;
        // Staged: the samples are copied into the request; zero frames still send the clock.
        if (frames > 0)
            q.pcm.assign(samples, samples + static_cast<size_t>(frames) * 2);
        return Deliver(false, std::move(q));
    }
    EncodedRequest done;
    done.error = audio_.Sound(clock, samples, frames, done.packets);
    return muxer_.Write(done);
}

int EncoderChain::ResetSound()
{
    if (!audio_.active())
        return 0;
    EncodeRequest q;
    q.kind = EncodeRequest::SOUND_RESET;
    // Through the audio queue like sound, so the reset falls between the same samples in both
    // runs.
    return Deliver(false, std::move(q));
}

int EncoderChain::Flush(std::vector<OutputStreamState> &streams)
{
    // Each sound stream's last frame goes before any drain, and the queues keep that order; the
    // first nonzero result ends the flush.
    for (OutputStreamState &s : streams)
        if (s.encodingNeeded && !s.isVideo) {
            EncodeRequest q;
            q.kind = EncodeRequest::SOUND_LAST;
            q.stream = &s;
            if (const int r = Deliver(false, std::move(q)))
                return r;
        }
    for (OutputStreamState &s : streams)
        if (s.encodingNeeded) {
            EncodeRequest q;
            q.kind = EncodeRequest::FLUSH;
            q.stream = &s;
            if (const int r = Deliver(s.isVideo, std::move(q)))
                return r;
        }
    return 0;
}
