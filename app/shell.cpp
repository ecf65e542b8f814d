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
