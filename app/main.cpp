#include <cstdio>
#include <memory>

#include "app/display_check.h"
#include "app/guarded_app.h"
#include "app/identity.h"
#include "app/mainform.h"
#include "app/qt_host.h"
#include "app/quit_signals.h"

int main(int argc, char **argv)
{
    // Before the application object: without a display it would abort and dump core.
    if (const std::string no_display = missing_display_text(argc, argv); !no_display.empty()) {
        std::fprintf(stderr, "%s\n", no_display.c_str());
        return 1;
    }
    QuondrelApplication app(argc, argv);
    set_application_identity();
    quit_on_termination_signals();
    host_set_gui_thread();
    QtHostServices services;
    host_install(&services);
    const int result = run_guarded([] {
        auto form = std::make_unique<TVortaDVDMainForm>();
        form->show();
        const int status = QApplication::exec();
        // The DVD source must not reach boxes of a window that is going away.
        host_install(nullptr);
        form.reset();
        return status;
    });
    host_install(nullptr);
    return result;
}
