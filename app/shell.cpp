#include "app/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <cerrno>
#include <thread>

#include "app/qt_host.h"
#include "common/host.h"

extern char **environ;

namespace {

Shell *installed = nullptr;

// xdg-open's statuses for "a file passed does not exist" and "a required tool could not be found"
// (no method to open it).
constexpr int kNoSuchFile = 2;
constexpr int kNoMethod = 3;

// Runs the launcher on `what` and waits for it: its exit status, or kLauncherMissing.
int run_launcher(const std::string &what)
{
    char program[] = "xdg-open";
    std::string arg = what;
    char *argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return Shell::kLauncherMissing;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return Shell::kLauncherMissing;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

void Shell::open_url(const QUrl &url, Failed failed)
{
    const std::string what =
        (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)).toStdString();
    // The launcher may take its time (or wait for the program it starts): it is waited for on a
    // thread of its own, and its end reported to the GUI thread.
    std::thread([what, failed = std::move(failed)] {
        const int status = run_launcher(what);
        if (status == 0 || !failed)
            return;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [failed, status] { failed(status); }, Qt::QueuedConnection);
    }).detach();
}

Shell &shell()
{
    static Shell desktop;
    return installed ? *installed : desktop;
}

void shell_install(Shell *s) { installed = s; }

void open_through_shell(QWidget *owner, const QUrl &url, bool check_missing)
{
    const QString what = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QPointer<QWidget> guard(owner);
    auto say = [guard, what, owner_given = owner != nullptr](bool missing, int status) {
        // A window closed meanwhile takes no box; with no owner given the active window does.
        if (owner_given && !guard)
            return;
        const std::string text = shell_failure_text(what.toStdString(), missing, status);
        host_message_box(window_handle(guard.data()), text.c_str(), "ERROR", MB_OK | MB_ICONERROR);
    };
    // A missing file would reach the launcher, which may say nothing about it.
    if (check_missing && url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        say(true, 0);
        return;
    }
    shell().open_url(url, [say](int status) { say(false, status); });
}

std::string shell_failure_text(const std::string &what, bool missing, int status)
{
    if (missing || status == kNoSuchFile)
        return "Could not open \"" + what + "\": it does not exist.";
    if (status == Shell::kLauncherMissing || status == kNoMethod)
        return "Could not open \"" + what +
               "\": no program to open it was found. Install xdg-utils or choose a default program for it.";
    return "Could not open \"" + what + "\": the desktop's launcher (xdg-open) failed with exit status " +
           std::to_string(status) + ".";
}
