// "Set Rectangle" on its own: values in and out, results, size and layout.

#include <QPushButton>

#include "app/wizard/rectform.h"
#include "app/wizard/spinedit.h"
#include "wizard_gui.h"

namespace {

// The four constructor values go to left, top, right and bottom in that order. OK must return
// result 1 with the edited values; Cancel must return 2 and keep the values the form was built
// with, even after a spin was changed.
TEST(RectForm, ValuesInAndOutAndItsResults)
{
    gui_app();
    TQuonRectForm form(nullptr, 1, -2, 3, 400000);
    EXPECT_EQ(form.windowTitle(), "Set Rectangle");
    EXPECT_EQ(form.size(), QSize(265, 240));
    EXPECT_FALSE(form.windowFlags() &
                 (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
    const char *spins[] = {"LeftSpinEdit", "TopSpinEdit", "RightSpinEdit", "BottomSpinEdit"};
    const int values[] = {1, -2, 3, 400000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(find<TQuonSpinEdit>(form, spins[i])->value(), values[i]) << spins[i];
    show_active(form);
    check_layout(&form, "Set Rectangle");
    auto *top = find<TQuonSpinEdit>(form, "TopSpinEdit");
    auto *left = find<TQuonSpinEdit>(form, "LeftSpinEdit");
    auto *bottom = find<TQuonSpinEdit>(form, "BottomSpinEdit");
    // The spins are laid out as a cross: top above left, bottom below it.
    EXPECT_LT(top->geometry().bottom(), left->geometry().top());
    EXPECT_GT(bottom->geometry().top(), left->geometry().bottom());
    type_and_leave(left, "-7");
    find<QPushButton>(form, "OkButton")->click();
    EXPECT_EQ(form.result(), 1);
    EXPECT_EQ((std::vector<int>{form.RectLeft, form.RectTop, form.RectRight, form.RectBottom}),
              (std::vector<int>{-7, -2, 3, 400000}));

    TQuonRectForm cancelled(nullptr, 5, 6, 7, 8);
    cancelled.show();
    find<TQuonSpinEdit>(cancelled, "TopSpinEdit")->setValue(99);
    find<QPushButton>(cancelled, "CancelButton")->click();
    EXPECT_EQ(cancelled.result(), 2);
    EXPECT_EQ(cancelled.RectTop, 6);
}

}  // namespace
