#include <QApplication>

#include "app/identity.h"
#include "app/mainform.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    set_application_identity();
    TVortaDVDMainForm form;
    form.show();
    return QApplication::exec();
}
