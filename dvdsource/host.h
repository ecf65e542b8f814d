#pragma once
// Host services: everything the DVD source asks of the user interface. The source calls the free
// functions; what stands behind them is a HostServices object that the application installs (Qt
// message boxes), a headless default (nothing shown, texts recorded), or a scripted fake in tests.

#include <cstddef>

#include "common/lang.h"

// Box types and results, with the values the source relies on (7 is No).
enum : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxHook = int (*)(void *owner, const char *text, const char *caption, unsigned type);
using MemCopyFn = void *(*)(void *dst, const void *src, size_t count);

class HostServices
{
public:
    virtual ~HostServices() = default;
    virtual int message_box(void *owner, const char *text, const char *caption, unsigned type) = 0;
    virtual void progress_begin(const char *status) = 0;
    virtual void progress_step(const char *status, int value) = 0;
    virtual void progress_end() = 0;
    virtual void pump_messages() = 0;
};

// Installs the services (null restores the headless default). Returns the previous ones.
HostServices *host_install(HostServices *services);

extern MessageBoxHook message_box_hook;
extern MemCopyFn mem_copy_hook;

int ui_dispatch_message_box(void *owner, const char *text, const char *caption, unsigned type);
int ui_message_box(void *owner, const char *text, const char *caption, unsigned type);
void ui_show_error_once(const char *text);
void ui_log_line(const char *text);
void ui_progress_begin(const char *status);
void ui_progress_step(const char *status, int value);
void ui_progress_end();
void ui_pump_messages();
void *mem_copy(void *dst, const void *src, size_t count);
void mem_copy_install();
