#pragma once
// The desktop shell: opens folders, help pages, mail and web links in the user's programs
// (QDesktopServices by default); tests install a recorder.

#include <QUrl>

class Shell
{
public:
    virtual ~Shell() = default;
    virtual bool open_url(const QUrl &url);
};

Shell &shell();
// Null restores the desktop shell; the caller keeps ownership.
void shell_install(Shell *shell);
