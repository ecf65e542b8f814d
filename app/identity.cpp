#include "app/identity.h"

#include <QApplication>

void set_application_identity()
{
    QApplication::setApplicationName(QStringLiteral("Quondrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quondrel"));
}
