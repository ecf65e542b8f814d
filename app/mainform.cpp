#include "app/mainform.h"

#include <QApplication>

TVortaDVDMainForm *VortaDVDMainForm = nullptr;

TVortaDVDMainForm::TVortaDVDMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("VortaDVDMainForm"));
    VortaDVDMainForm = this;
    // The caption is the application title, as the program names itself everywhere.
    QString title = QApplication::applicationDisplayName();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Quondrel") : title);
    resize(640, 480);
}

TVortaDVDMainForm::~TVortaDVDMainForm()
{
    if (VortaDVDMainForm == this)
        VortaDVDMainForm = nullptr;
}
