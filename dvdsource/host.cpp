#include "dvdsource/host.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// Shows nothing: boxes answer OK (questions Yes), progress goes nowhere.
class HeadlessHost final : public HostServices
{
public:
    int message_box(void *, const char *, const char *, unsigned type) override
    {
        return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    void progress_begin(const char *) override {}
    void progress_step(const char *, int) override {}
    void progress_end() override {}
    void pump_messages() override {}
};

struct HostState {
    HeadlessHost headless;
    HostServices *services = &headless;
    std::mutex error_lock;
    std::string last_error;
};

HostState &host()
{
    static HostState state;
    return state;
}

}  // namespace

MessageBoxHook message_box_hook = nullptr;
MemCopyFn mem_copy_hook = mem_copy;

HostServices *host_install(HostServices *services)
{
    HostState &h = host();
    HostServices *old = h.services;
    h.services = services ? services : &h.headless;
    return old;
}

int ui_dispatch_message_box(void *owner, const char *text, const char *caption, unsigned type)
{
    if (message_box_hook)
        return message_box_hook(owner, text, caption, type);
    return host().services->message_box(owner, text, caption, type);
}

int ui_message_box(void *owner, const char *text, const char *caption, unsigned type)
{
    return ui_dispatch_message_box(owner, text, caption, type);
}

void ui_show_error_once(const char *text)
{
    HostState &h = host();
    std::string t = text ? std::string(text).substr(0, 255) : std::string();
    {
        std::lock_guard<std::mutex> guard(h.error_lock);
        if (t == h.last_error)
            return;
        h.last_error = t;
    }
    ui_dispatch_message_box(nullptr, t.c_str(), ui_error_caption(), MB_OK | MB_ICONERROR);
}

void ui_log_line(const char *) {}
void ui_progress_begin(const char *status) { host().services->progress_begin(status); }
void ui_progress_step(const char *status, int value) { host().services->progress_step(status, value); }
void ui_progress_end() { host().services->progress_end(); }
void ui_pump_messages() { host().services->pump_messages(); }

void *mem_copy(void *dst, const void *src, size_t count)
{
    if (count)
        std::memcpy(dst, src, count);
    return dst;
}

void mem_copy_install() { mem_copy_hook = mem_copy; }
