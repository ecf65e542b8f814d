#pragma once
// A scripted stand-in for the user interface, for tests of code that calls the host services.
//
//   FakeHost fake;
//   ScopedHost installed(fake);          // installs it; restores the previous services after
//   fake.answer({IDNO});                 // the next Yes/No (or any) box answers No
//   ... code under test ...
//   EXPECT_EQ(fake.boxes()[0].text, lang_message(2));
//
// Boxes are answered from the script in order; once it runs out, Yes/No boxes get
// fallback_question (IDYES unless set) and every other box IDOK. All members are safe from any
// thread; each record notes the thread it came from.

#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/host.h"

class FakeHost : public HostServices
{
public:
    struct Box {
        WindowHandle owner = nullptr;
        std::string text;
        std::string caption;
        unsigned type = 0;
        int answer = 0;
        std::thread::id thread;
        bool is_question() const { return (type & 0xF) == MB_YESNO; }
    };
    struct Progress {
        enum Kind { Begin, Step, End } kind;
        std::string status;
        int value = 0;
    };

    void answer(std::initializer_list<int> answers)
    {
        std::lock_guard<std::mutex> guard(lock_);
        script_.insert(script_.end(), answers);
    }
    void set_fallback_question(int answer)
    {
        std::lock_guard<std::mutex> guard(lock_);
        fallbackQuestion_ = answer;
    }

    std::vector<Box> boxes() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (const Box &b : boxes_)
            out.push_back(b.text);
        return out;
    }
    std::vector<Progress> progress() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return progress_;
    }
    int pumps() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return pumps_;
    }
    size_t unused_answers() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return script_.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.clear();
        progress_.clear();
        pumps_ = 0;
    }

    int message_box(WindowHandle owner, const char *text, const char *caption, unsigned type) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        int result;
        if (!script_.empty()) {
            result = script_.front();
            script_.pop_front();
        } else {
            result = (type & 0xF) == MB_YESNO ? fallbackQuestion_ : IDOK;
        }
        boxes_.push_back(
            {owner, text ? text : "", caption ? caption : "", type, result, std::this_thread::get_id()});
        return result;
    }
    void progress_begin(const char *status) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        progress_.push_back({Progress::Begin, status ? status : "", 0});
    }
    void progress_step(const char *status, int value) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        progress_.push_back({Progress::Step, status ? status : "", value});
    }
    void progress_end() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        progress_.push_back({Progress::End, "", 0});
    }
    void pump_messages() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++pumps_;
    }

private:
    mutable std::mutex lock_;
    std::deque<int> script_;
    int fallbackQuestion_ = IDYES;
    std::vector<Box> boxes_;
    std::vector<Progress> progress_;
    int pumps_ = 0;
};

// Installs services for one scope, with a clean slate: the remembered error text is forgotten
// on the way in and out, so one test's error does not hide the next test's box.
class ScopedHost
{
public:
    explicit ScopedHost(HostServices &services) : previous_(host_install(&services))
    {
        ui_forget_error_once();
    }
    ~ScopedHost()
    {
        host_install(previous_);
        ui_forget_error_once();
    }
    ScopedHost(const ScopedHost &) = delete;
    ScopedHost &operator=(const ScopedHost &) = delete;

private:
    HostServices *previous_;
};
