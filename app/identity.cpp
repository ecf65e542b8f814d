/*
 * Sets the application name, display name and window icon that every window inherits.
 */
#include "app/identity.h"

#include <QApplication>

#include "app/program_look.h"

void set_application_identity()
{
    QApplication::setApplicationName(QStringLiteral("Quondrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quondrel"));
    QApplication::setWindowIcon(program_icon());
}
