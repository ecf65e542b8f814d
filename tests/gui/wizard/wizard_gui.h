#pragma once
// Driving the output option wizard's dialog through its widgets, offscreen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/wizard/outputform.h"
#include "support/fake_host.h"
#include "support/options_compare.h"
#include "support/wizard_jobs.h"

inline QApplication &gui_app()
{
    static int argc = 1;
    static char name[] = "wizard_test";
    static char *argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

template <class W = QWidget>
W *find(const QWidget &form, const char *name)
{
    W *w = form.findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

inline QLineEdit *line_edit_of(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e;
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->lineEdit();
    return w->findChild<QLineEdit *>();
}

// Shows the form and makes it the active window, so that focus moves as for a user.
inline void show_active(QWidget &form)
{
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}

// Types a text over a control's text and leaves the control with Tab.
inline void type_and_leave(QWidget *w, const QString &text)
{
    w->setFocus(Qt::OtherFocusReason);
    QLineEdit *e = line_edit_of(w);
    e->selectAll();
    e->del();
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Tab);
}

// Chooses a list item as a user does.
inline void choose(QComboBox *c, int index)
{
    c->setCurrentIndex(index);
    emit c->activated(index);
}

inline int item_index(QComboBox *c, const QString &text)
{
    const int i = c->findText(text);
    EXPECT_GE(i, 0) << text.toStdString();
    return i;
}

inline QStringList items(QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

inline const std::vector<std::string> kNoDifference;

// No two visible controls of one container overlap, and every label, check box and button is at
// least as wide as its size hint, which holds its caption.
// Our controls and their labels among a container's children.
inline std::vector<QWidget *> laid_out_children(QWidget *parent)
{
    std::vector<QWidget *> out;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || !w->isVisible() || w->objectName().isEmpty() || w->isWindow())
            continue;
        const std::string name = w->objectName().toStdString();
        if (wizard_control_def(name) || w->objectName().endsWith(QStringLiteral("Label")) ||
            w->objectName().endsWith(QStringLiteral("SpinEdit")) ||
            w->objectName().endsWith(QStringLiteral("Button")) || name == "OutputPageControl" ||
            name == "PicturePanel" || name == "OptionPageControl")
            out.push_back(w);
    }
    return out;
}

inline void check_layout(QWidget *root, const std::string &where)
{
    std::vector<QWidget *> parents{root};
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisible())
            parents.push_back(w);
    for (QWidget *parent : parents) {
        const std::vector<QWidget *> kids = laid_out_children(parent);
        for (size_t i = 0; i < kids.size(); ++i) {
            for (size_t j = i + 1; j < kids.size(); ++j)
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << where << ": " << kids[i]->objectName().toStdString() << " and "
                    << kids[j]->objectName().toStdString();
            QWidget *w = kids[i];
            QString text;
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text().remove(u'&');
            else if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap())
                text = l->text().remove(u'&');
            else
                continue;
            EXPECT_GE(w->width(), w->sizeHint().width()) << where << ": " << w->objectName().toStdString();
            EXPECT_GE(w->sizeHint().width(), w->fontMetrics().horizontalAdvance(text))
                << where << ": " << w->objectName().toStdString();
        }
    }
}
