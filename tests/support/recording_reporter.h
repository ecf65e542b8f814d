#pragma once
// A GUI side for the conversion worker in tests: its own thread (marked with host_set_gui_thread)
// takes each report, records it, shows boxes through the installed host services (a FakeHost
// answers them from its script) and replies. A script may act on a report (press Stop at the 100th
// progress, hold a report unanswered to test cancelling) through `on_report`.
//
//   RecordingReporter reporter;
//   engine.control().SetReporter(&reporter);
//   reporter.on_report = [&](const RecordingReporter::Record &r) { return true; };  // reply
//   ... engine.StartWorker(inputs); engine.Join(); ...
//   reporter.ids()  -> {UM_RUN_STATE, UM_PROGRESS_RANGE, ...}

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/run_result.h"
#include "convert/worker_reporter.h"
#include "common/host.h"

class RecordingReporter : public WorkerReporter
{
public:
    struct Record {
        int id = 0, wParam = 0, lParam = 0;
        std::string text, caption;
        unsigned type = 0;
        BoxKind kind = BoxKind::Other;
        int answer = 0;
        bool planes = false;
        bool hasResult = false;  // a Finished report with the run's result
        RunResult result;
        uint64_t sequence = 0;   // when it was posted
        uint64_t repliedAt = 0;  // after which earlier reply it was posted (0: none yet)
    };

    RecordingReporter() : thread_([this] { loop(); }) {}
    ~RecordingReporter() override
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Runs on the answering thread before the reply; false holds the report unanswered.
    std::function<bool(const Record &)> on_report;

    std::vector<Record> records() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return records_;
    }
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const Record &r : records())
            out.push_back(r.id);
        return out;
    }
    std::vector<Record> of(int id) const
    {
        std::vector<Record> out;
        for (const Record &r : records())
            if (r.id == id)
                out.push_back(r);
        return out;
    }
    // The result the last Finished report carried; an empty one before any.
    RunResult last_result() const
    {
        RunResult last;
        for (const Record &r : records())
            if (r.hasResult)
                last = r.result;
        return last;
    }
    // Waits until a report is held (on_report returned false); false after `seconds`.
    bool wait_held(double seconds = 30)
    {
        std::unique_lock<std::mutex> g(lock_);
        return wake_.wait_for(g, std::chrono::duration<double>(seconds), [this] { return held_; });
    }
    std::thread::id thread_id() const { return thread_.get_id(); }

protected:
    void post(WorkerMessage *m) override
    {
        // Copied here, on the worker, while the message is certainly alive.
        Record r;
        r.id = m->id;
        r.wParam = m->wParam;
        r.lParam = m->lParam;
        r.text = m->text ? m->text : "";
        r.caption = m->caption ? m->caption : "";
        r.type = m->type;
        r.kind = m->kind;
        r.planes = m->planes != nullptr;
        r.hasResult = m->result != nullptr;
        if (m->result)
            r.result = *m->result;
        {
            std::lock_guard<std::mutex> g(lock_);
            r.sequence = ++posted_;
            r.repliedAt = replies_;
            queue_.push_back(r);
        }
        wake_.notify_all();
    }

private:
    void loop()
    {
        host_set_gui_thread();
        for (;;) {
            Record r;
            {
                std::unique_lock<std::mutex> g(lock_);
                wake_.wait(g, [this] { return quit_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                r = queue_.front();
                queue_.pop_front();
            }
            if (r.id == UM_MESSAGE_BOX)
                r.answer = host_message_box(nullptr, r.text.c_str(), r.caption.c_str(), r.type);
            const bool answer = !on_report || on_report(r);
            {
                std::lock_guard<std::mutex> g(lock_);
                records_.push_back(r);
                if (answer)
                    ++replies_;
                else
                    held_ = true;
            }
            wake_.notify_all();
            if (answer)
                reply(r.answer);
        }
    }

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Record> queue_;
    std::vector<Record> records_;
    uint64_t posted_ = 0, replies_ = 0;
    bool held_ = false;
    bool quit_ = false;
    std::thread thread_;
};
