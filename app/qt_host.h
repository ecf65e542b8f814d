#pragma once
// The DVD source's host services on Qt: message boxes through a replaceable presenter (QMessageBox
// by default), scan progress on the gauge and panel of the window that opens a source (see
// ProgressScope), and the GUI thread's event pump.
//
// The window handles passed to the box services stand for QWidgets (window_handle() makes one,
// null is the active window). A box
// asked for on another thread is shown on the GUI thread and the caller waits for its answer.

#include <QString>
#include <functional>

#include "common/host.h"

class QWidget;

// A widget as the toolkit-free layers carry it, and back.
inline WindowHandle window_handle(QWidget *widget) { return reinterpret_cast<WindowHandle>(widget); }
inline QWidget *widget_of(WindowHandle handle) { return reinterpret_cast<QWidget *>(handle); }

class QtHostServices : public HostServices
{
public:
    // Shows one box and returns IDOK, IDCANCEL, IDYES or IDNO. Always called on the GUI thread,
    // with the owner already resolved (never null unless no window is active).
    using Presenter =
        std::function<int(QWidget *owner, const QString &text, const QString &caption, unsigned type)>;

    QtHostServices();
    ~QtHostServices() override;

    // Replaces the presenter (tests answer boxes through it); an empty one restores QMessageBox.
    void set_presenter(Presenter presenter);
    // The default presenter: a QMessageBox with the type's icon and buttons.
    static int show_message_box(QWidget *owner, const QString &text, const QString &caption, unsigned type);

    int message_box(WindowHandle owner, const char *text, const char *caption, unsigned type) override;
    void progress_begin(const char *status) override;
    void progress_step(const char *status, int value) override;
    void progress_end() override;
    void pump_messages() override;

private:
    int present(QWidget *owner, const QString &text, const QString &caption, unsigned type);

    Presenter presenter_;
};

// Installs Qt host services for the life of the object (main() and window tests), marking the
// calling thread as the GUI thread; the previous services come back when it goes.
class QtHostInstall
{
public:
    QtHostInstall();
    ~QtHostInstall();
    QtHostInstall(const QtHostInstall &) = delete;
    QtHostInstall &operator=(const QtHostInstall &) = delete;
    QtHostServices &services() { return services_; }

private:
    QtHostServices services_;
    HostServices *previous_;
};
