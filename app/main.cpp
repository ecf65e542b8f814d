#include <QApplication>
#include <memory>

#include "app/identity.h"
#include "app/mainform.h"
#include "app/qt_host.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    set_application_identity();
    host_set_gui_thread();
    QtHostServices services;
    host_install(&services);
    auto form = std::make_unique<TVortaDVDMainForm>();
    form->show();
    const int result = QApplication::exec();
    // The DVD source must not reach boxes of a window that is going away.
    host_install(nullptr);
    form.reset();
    return result;
}
