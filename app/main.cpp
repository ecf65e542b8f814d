#include <QApplication>

#include "app/mainform.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quondrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quondrel"));
    TVortaDVDMainForm form;
    form.show();
    return QApplication::exec();
}
