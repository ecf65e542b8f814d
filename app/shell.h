#pragma once
// The desktop shell: opens folders, help pages, mail and web links in the user's programs through
// the desktop's launcher, xdg-open, and tells when it could not; tests install a recorder.

#include <QUrl>
#include <functional>
#include <string>

class QWidget;

class Shell
{
public:
    virtual ~Shell() = default;
    // How the launcher ended when it could not open a link: its exit status, or kLauncherMissing
    // when it could not be started at all.
    static constexpr int kLauncherMissing = -1;
    using Failed = std::function<void(int status)>;
    // Hands the link to the launcher and returns at once; `failed` runs later on the GUI thread
    // when the launcher could not open it (nothing runs when it did).
    virtual void open_url(const QUrl &url, Failed failed);
};

Shell &shell();
// Null restores the desktop shell; the caller keeps ownership.
void shell_install(Shell *shell);

// Opens a folder, file or link; a box owned by `owner` names it when it does not exist (looked at
// first when `check_missing`, else as the launcher finds it), or later, when the launcher fails.
// The window never waits for the launcher.
void open_through_shell(QWidget *owner, const QUrl &url, bool check_missing = true);

// The text of the box shown when `what` (a path or a link) could not be opened; `missing` when it
// is a file or folder that does not exist, else `status` as Shell::Failed gives it.
std::string shell_failure_text(const std::string &what, bool missing, int status = Shell::kLauncherMissing);
