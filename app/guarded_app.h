#pragma once
// The application object and the program's run, guarded: an exception that escapes an event
// handler or the start-up is shown in a box with its text, and the program then ends.

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

// The text an escaped exception is shown with: what() of a standard exception, an empty text for
// anything else.
std::string escaped_exception_text(std::exception_ptr error);

// Shows the box of an escaped exception (through the host services).
void show_escaped_exception(std::exception_ptr error);

class QuondrelApplication : public QApplication
{
public:
    QuondrelApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    // Delivers the event; an exception from its handler is shown and ends the event loops with
    // exit status 1, since the window that threw cannot be trusted to go on.
    bool notify(QObject *receiver, QEvent *event) override;
};

// Runs the program's body; an exception escaping it is shown and gives exit status 1.
int run_guarded(const std::function<int()> &body);
