#include "app/display_check.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char *value(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The platform asked for on the command line or in the environment ("" for the default).
std::string chosen_platform(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    const char *env = std::getenv("QT_QPA_PLATFORM");
    return env ? env : "";
}

enum class Answer { Yes, No, Unknown };

// Whether the X server of DISPLAY takes a connection, asked through the library the toolkit's X
// plugin connects with (loaded here, so that the program needs it only where it runs on X).
Answer x_server_answers()
{
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return Answer::Unknown;  // the toolkit's plugin cannot load either, and says so itself
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    Answer answer = Answer::Unknown;
    if (connect && has_error && disconnect) {
        void *c = connect(nullptr, nullptr);
        answer = c && has_error(c) == 0 ? Answer::Yes : Answer::No;
        if (c)
            disconnect(c);
    }
    dlclose(xcb);
    return answer;
}

// Whether the Wayland compositor of WAYLAND_DISPLAY takes a connection on its socket (a name
// relative to XDG_RUNTIME_DIR, or a path).
bool wayland_answers(const char *display)
{
    std::string path = display;
    if (path[0] != '/') {
        const char *runtime = value("XDG_RUNTIME_DIR");
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

const char kStartWithout[] = "Without one, start it with `xvfb-run -a bash scripts/run.sh` (the xvfb and "
                             "xauth packages must be installed).";

}  // namespace

std::string missing_display_text(int argc, char **argv)
{
    const std::string platform = chosen_platform(argc, argv);
    // Only the desktop plugins need a server; offscreen, vnc and the like do not.
    const bool x = platform.empty() || platform.rfind("xcb", 0) == 0;
    const bool wayland = platform.empty() || platform.rfind("wayland", 0) == 0;
    if (!x && !wayland)
        return {};
    const char *xDisplay = x ? value("DISPLAY") : nullptr;
    const char *wlDisplay = wayland ? value("WAYLAND_DISPLAY") : nullptr;
    if (!xDisplay && !wlDisplay)
        return std::string("Quondrel needs a display (none is set: no ") +
               (x && wayland ? "DISPLAY or WAYLAND_DISPLAY"
                : x          ? "DISPLAY"
                             : "WAYLAND_DISPLAY") +
               "). " + kStartWithout;
    if (wlDisplay && wayland_answers(wlDisplay))
        return {};
    if (xDisplay && x_server_answers() != Answer::No)
        return {};
    std::string set;
    if (xDisplay)
        set = std::string("DISPLAY=") + xDisplay;
    if (wlDisplay)
        set += (set.empty() ? "WAYLAND_DISPLAY=" : ", WAYLAND_DISPLAY=") + std::string(wlDisplay);
    return "Quondrel needs a display, and the one set cannot be reached (" + set + "). " + kStartWithout;
}
