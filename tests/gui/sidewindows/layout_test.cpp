/*
 * For every built-in skin, opens the About box, the skin chooser and the codec log window and
 * checks their layout. check_layout recurses through each widget tree, checking that visible
 * siblings do not overlap, each child lies inside its parent, and labels and buttons are no
 * narrower than their size hint.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/aboutform.h"
#include "app/codeclogform.h"
#include "app/selskinform.h"
#include "gui_support.h"

namespace {

// Within one window: no two visible siblings overlap, every child lies inside its parent, and
// each label and button is at least as wide as its caption needs.
void check_layout(QWidget *parent, const std::string &where)
{
    QList<QWidget *> kids;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Skips top-level windows and hidden widgets, whose geometry is not drawn within this
        // parent.
        if (w != nullptr && !w->isWindow() && w->isVisible())
            kids << w;
    }
    for (int i = 0; i < kids.size(); ++i) {
        const std::string name =
            where + "/" + kids[i]->metaObject()->className() + " " + kids[i]->objectName().toStdString();
        EXPECT_TRUE(parent->rect().contains(kids[i]->geometry())) << name;
        // Starts j after i so each pair is compared once.
        for (int j = i + 1; j < kids.size(); ++j)
            EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                << name << " and " << kids[j]->metaObject()->className() << " "
                << kids[j]->objectName().toStdString();
        if (qobject_cast<QLabel *>(kids[i]) || qobject_cast<QAbstractButton *>(kids[i])) {
            // A width below sizeHint().width() means the caption is clipped.
            EXPECT_GE(kids[i]->width(), kids[i]->sizeHint().width()) << name;
        }
        check_layout(kids[i], name);
    }
}

TEST(SideWindowLayout, HoldsInEverySkin)
{
    gui_app();
    codec_log_clear();
    for (int s = 0; s < skin_count(); ++s) {
        SCOPED_TRACE(SkinNameTable[s].name);
        ASSERT_TRUE(apply_skin(SkinNameTable[s]));
        // The windows are rebuilt for each skin so they are polished under it. unique_ptr deletes
        // them before the next skin is applied.
        std::vector<std::unique_ptr<QWidget>> windows;
        windows.emplace_back(new TAboutForm(nullptr));
        windows.emplace_back(new TQuonSelSkinForm(nullptr, SkinNameTable, nullptr));
        windows.emplace_back(new TQuonVideoLogForm(nullptr));
        for (auto &w : windows) {
            w->show();
            // Lets pending layout and style events run, so the geometry read next is final.
            QApplication::processEvents();
            check_layout(w.get(), w->objectName().toStdString());
        }
    }
}

}  // namespace
