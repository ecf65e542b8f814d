#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/identity.h"
#include "app/mainform.h"

namespace {

// The program's start-up shell, as main() builds it, run without a display: the caption comes
// from the names the program gives itself.
TEST(MainWindow, StartsWithTheProgramCaption)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "quondrel";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    set_application_identity();
    TVortaDVDMainForm form;
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quondrel"));
    EXPECT_EQ(VortaDVDMainForm, &form);
    EXPECT_EQ(form.objectName(), QStringLiteral("VortaDVDMainForm"));
}

}  // namespace
