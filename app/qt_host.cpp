/*
 * Implements the host services on Qt, where every box, progress and pump call first checks whether
 * it runs on the GUI thread. A box asked for on another thread is posted to the application
 * object, and the caller blocks until the answer comes back. Progress and pumping from other
 * threads are dropped. Without a QCoreApplication, boxes go to the headless services.
 * QtHostInstall puts these services in place for its lifetime.
 */
#include "app/qt_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "app/progress_scope.h"

namespace {

// False when no application object exists, so callers then take their off-thread or headless path.
bool on_gui_thread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

QtHostServices::QtHostServices() = default;
QtHostServices::~QtHostServices() = default;

void QtHostServices::set_presenter(Presenter presenter) { presenter_ = std::move(presenter); }

int QtHostServices::show_message_box(QWidget *owner, const QString &text, const QString &caption,
                                     unsigned type)
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    // The high nibble of the type picks the icon and the low nibble the buttons; an unknown value
    // in either gets no icon or a lone OK button.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (type & 0xF) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    box.exec();
    // A click that maps to no standard button falls to the default: IDNO for a yes/no box, IDOK
    // otherwise.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    }
}

int QtHostServices::present(QWidget *owner, const QString &text, const QString &caption, unsigned type)
{
    if (!owner)
        owner = QApplication::activeWindow();
    return presenter_ ? presenter_(owner, text, caption, type) : show_message_box(owner, text, caption, type);
}

int QtHostServices::message_box(WindowHandle owner, const char *text, const char *caption, unsigned type)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return host_headless().message_box(owner, text, caption, type);
    const QString t = QString::fromUtf8(text ? text : "");
    const QString c = QString::fromUtf8(caption ? caption : "");
    QWidget *widget = widget_of(owner);
    if (on_gui_thread())
        return present(widget, t, c, type);
    // Widgets live on the GUI thread: hand the box over there and wait for the answer.
    int result = IDOK;
    // The lambda captures locals by reference, which holds only because the blocking connection
    // keeps this thread waiting until it has run on the GUI thread; result stays IDOK if nothing
    // writes it.
    QMetaObject::invokeMethod(
        app, [&] { return present(widget, t, c, type); }, Qt::BlockingQueuedConnection, &result);
    return result;
}

void QtHostServices::progress_begin(const char *status)
{
    // Progress shows only when called from the GUI thread while a progress scope is current; calls
    // from a worker thread do nothing.
    if (ProgressScope *scope = on_gui_thread() ? ProgressScope::current() : nullptr)
        scope->begin(status);
}

void QtHostServices::progress_step(const char *status, int value)
{
    if (ProgressScope *scope = on_gui_thread() ? ProgressScope::current() : nullptr)
        scope->step(status, value);
}

void QtHostServices::progress_end()
{
    if (ProgressScope *scope = on_gui_thread() ? ProgressScope::current() : nullptr)
        scope->end();
}

void QtHostServices::pump_messages()
{
    if (on_gui_thread())
        QCoreApplication::processEvents();
}

QtHostInstall::QtHostInstall()
{
    // Marks this thread as the GUI thread before installing; the destructor reinstalls previous_,
    // so nested installs come undone in reverse order.
    host_set_gui_thread();
    previous_ = host_install(&services_);
}

QtHostInstall::~QtHostInstall() { host_install(previous_); }
