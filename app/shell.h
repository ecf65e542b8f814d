#pragma once
// The desktop shell: opens folders, help pages, mail and web links in the user's programs
// (QDesktopServices, which hands them to the desktop's launcher, xdg-open); tests install a
// recorder.

#include <QUrl>
#include <string>

class Shell
{
public:
    virtual ~Shell() = default;
    // False when nothing could open it.
    virtual bool open_url(const QUrl &url);
};

Shell &shell();
// Null restores the desktop shell; the caller keeps ownership.
void shell_install(Shell *shell);

// The text of the box shown when `what` (a path or a link) could not be opened; `missing` when it
// is a file or folder that does not exist.
std::string shell_failure_text(const std::string &what, bool missing);
