#pragma once
// Host services: the boxes and the progress every layer asks of the user interface. The callers use
// the free functions; what stands behind them is a HostServices object that the application
// installs (Qt message boxes), a headless default (nothing shown, texts recorded), or a scripted fake
// in tests (tests/support/fake_host.h).

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "common/lang.h"

// Box types and results, with the values the source relies on (7 is No).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The window a box belongs to, opaque below the windows: only the application turns it back into
// one of its windows. Null stands for the active window.
struct HostWindow;
using WindowHandle = HostWindow *;

using MessageBoxHook = int (*)(WindowHandle owner, const char *text, const char *caption, unsigned type);

class HostServices
{
public:
    virtual ~HostServices() = default;
    // A box; a null owner stands for the active window. Returns IDOK, IDYES, IDNO ...
    virtual int message_box(WindowHandle owner, const char *text, const char *caption, unsigned type) = 0;
    // Scan progress on the gauge and status panel of the window that opens a source, when it has
    // them; otherwise nothing.
    virtual void progress_begin(const char *status) = 0;
    virtual void progress_step(const char *status, int value) = 0;
    virtual void progress_end() = 0;
    // Handles the GUI thread's waiting events. Only ever called on the thread marked with
    // host_set_gui_thread().
    virtual void pump_messages() = 0;
};

// What a box showed, as the headless default and the test fake record it.
struct HostMessage {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

// The default without a display: shows nothing, records each box (the last MaxKept), answers
// Yes/No questions with a setting (Yes unless changed) and every other box with OK. Safe to call
// from any thread.
class HeadlessHost final : public HostServices
{
public:
    static constexpr size_t MaxKept = 1000;

    void set_question_answer(int answer);
    int question_answer() const;
    std::vector<HostMessage> messages() const;
    void clear_messages();

    int message_box(WindowHandle owner, const char *text, const char *caption, unsigned type) override;
    void progress_begin(const char *) override {}
    void progress_step(const char *, int) override {}
    void progress_end() override {}
    void pump_messages() override {}

private:
    mutable std::mutex lock_;
    std::vector<HostMessage> messages_;
    int questionAnswer_ = IDYES;
};

// Installs the services (null restores the headless default). Returns the previous ones. Install
// while no source is running: a call in flight on another thread may still use the old services.
HostServices *host_install(HostServices *services);
HeadlessHost &host_headless();

// Marks the calling thread as the GUI thread: ui_pump_messages does nothing on any other thread
// (a worker's own queue holds nothing of the windows). Until a thread is marked, it does nothing
// anywhere.
void host_set_gui_thread();
bool host_on_gui_thread();

// Set by the conversion worker for the time of a run while other threads show boxes: atomic, so
// it is read and written like a plain pointer but without a data race.
extern std::atomic<MessageBoxHook> message_box_hook;

// The installed services' box, past message_box_hook: what a hook that carries the box over to the
// GUI thread calls there.
int host_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type);

int ui_dispatch_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type);
int ui_message_box(WindowHandle owner, const char *text, const char *caption, unsigned type);
// An error box captioned ui_error_caption(), not shown again while the text stays the same (its
// first 255 characters are compared). Safe from two threads.
void ui_show_error_once(const char *text);
// Forgets the last error text so that it shows again (the conversion engine calls this once a run
// has written its output header).
void ui_forget_error_once();
void ui_log_line(const char *text);
void ui_progress_begin(const char *status);
void ui_progress_step(const char *status, int value);
void ui_progress_end();
void ui_pump_messages();
