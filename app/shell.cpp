#include "app/shell.h"

#include <QDesktopServices>

bool Shell::open_url(const QUrl &url) { return QDesktopServices::openUrl(url); }

namespace {
Shell *installed = nullptr;
}

Shell &shell()
{
    static Shell desktop;
    return installed ? *installed : desktop;
}

void shell_install(Shell *s) { installed = s; }

std::string shell_failure_text(const std::string &what, bool missing)
{
    if (missing)
        return "Could not open \"" + what + "\": it does not exist.";
    return "Could not open \"" + what +
           "\": no program to open it was found. Install xdg-utils or choose a default program for it.";
}
