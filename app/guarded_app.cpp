/*
 * Turns an exception that escapes an event handler or the program body into an error box showing
 * its what() text, then ends the program with status 1.
 */
#include "app/guarded_app.h"

#include "common/host.h"

std::string escaped_exception_text(std::exception_ptr error)
{
    try {
        // Rethrowing is how the type behind an exception_ptr is tested; anything not derived from
        // std::exception gives an empty text.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return std::string();
    }
}

void show_escaped_exception(std::exception_ptr error)
{
    const std::string text = escaped_exception_text(error);
    host_message_box(nullptr, text.c_str(), "Quondrel", MB_OK | MB_ICONERROR);
}

bool QuondrelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        show_escaped_exception(std::current_exception());
        QCoreApplication::exit(1);
        return false;
    }
}

int run_guarded(const std::function<int()> &body)
{
    try {
        return body();
    } catch (...) {
        show_escaped_exception(std::current_exception());
        return 1;
    }
}
