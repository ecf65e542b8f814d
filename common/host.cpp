/*
 * Keeps the process-wide host state in one function-local static and routes every box and progress
 * call to the installed HostServices. Boxes pass through message_box_hook first when one is set;
 * ui_show_error_once remembers the last error text under a mutex, and ui_pump_messages reaches the
 * services only on the thread marked as the GUI thread.
 */
#include "common/host.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

constexpr size_t RememberedErrorChars = 255;

// Built on first use, so the headless default exists before anything reads services.
struct HostState {
    HeadlessHost headless;
    std::atomic<HostServices *> services{&headless};
    std::atomic<std::thread::id> guiThread{};  // the default id names no thread
    std::mutex errorLock;
    char lastError[RememberedErrorChars + 1] = {};
};

HostState &host()
{
    static HostState state;
    return state;
}

}  // namespace

void HeadlessHost::set_question_answer(int answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    questionAnswer_ = answer;
}

int HeadlessHost::question_answer() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return questionAnswer_;
}

std::vector<HostMessage> HeadlessHost::messages() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

void HeadlessHost::clear_messages()
{
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

int HeadlessHost::message_box(WindowHandle, const char *text, const char *caption, unsigned type)
{
    std::lock_guard<std::mutex> guard(lock_);
    // At MaxKept the oldest record is dropped, keeping the last 1000.
    if (messages_.size() >= MaxKept)
        messages_.erase(messages_.begin());
    messages_.push_back({text ? text : "", caption ? caption : "", type});
    // Only the low four bits choose the buttons: MB_YESNO | MB_ICONQUESTION is 0x24, masked to
    // 0x4, and gets the set answer; OK/Cancel boxes get IDOK.
    return (type & 0xF) == MB_YESNO ? questionAnswer_ : IDOK;
}

std::atomic<MessageBoxHook> message_box_hook{nullptr};

HostServices *host_install(HostServices *services)
{
    HostState &h = host();
    // Null installs the headless default, so services is never null.
    HostServices *old = h.services.exchange(services ? services : &h.headless);
    return old;
}

HeadlessHost &host_headless() { return host().headless; }

void host_set_gui_thread() { host().guiThread.store(std::this_thread::get_id()); }

bool host_on_gui_thread() { return host().guiThread.load() == std::this_thread::get_id(); }

int host_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    return host().services.load()->message_box(owner, text, caption, type);
}

int ui_dispatch_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    // The hook is read once into a local, so a concurrent reset cannot turn this into a call
    // through null.
    if (MessageBoxHook hook = message_box_hook)
        return hook(owner, text, caption, type);
    return host_message_box(owner, text, caption, type);
}

int ui_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    return ui_dispatch_message_box(owner, text, caption, type);
}

void ui_show_error_once(const char *text)
{
    HostState &h = host();
    if (!text)
        text = "";
    {
        // Compare and remember in one step, so two threads with the same new text show one box.
        std::lock_guard<std::mutex> guard(h.errorLock);
        if (std::strncmp(text, h.lastError, RememberedErrorChars) == 0)
            return;
        std::strncpy(h.lastError, text, RememberedErrorChars);
        // strncpy leaves no terminator on a text of 255 or more characters.
        h.lastError[RememberedErrorChars] = 0;
    }
    // Shown after the lock is released, so a box waiting for the user does not block other
    // callers.
    ui_dispatch_message_box(nullptr, text, ui_error_caption(), MB_OK | MB_ICONERROR);
}

void ui_forget_error_once()
{
    HostState &h = host();
    std::lock_guard<std::mutex> guard(h.errorLock);
    h.lastError[0] = 0;
}

void ui_log_line(const char *) {}
void ui_progress_begin(const char *status) { host().services.load()->progress_begin(status ? status : ""); }
void ui_progress_step(const char *status, int value)
{
    host().services.load()->progress_step(status ? status : "", value);
}
void ui_progress_end() { host().services.load()->progress_end(); }

void ui_pump_messages()
{
    if (host_on_gui_thread())
        host().services.load()->pump_messages();
}
