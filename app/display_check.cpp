#include "app/display_check.h"

#include <cstdlib>
#include <cstring>

namespace {

bool set(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v;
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

}  // namespace

std::string missing_display_text(int argc, char **argv)
{
    const std::string platform = chosen_platform(argc, argv);
    // Only the desktop plugins need a server; offscreen, vnc and the like do not.
    const bool desktop =
        platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    if (!desktop || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return {};
    return "Quondrel needs a display (none is set: no DISPLAY or WAYLAND_DISPLAY). Without one, start it "
           "with `xvfb-run -a bash scripts/run.sh` (the xvfb and xauth packages must be installed).";
}
