#pragma once
// Driving the output option wizard's dialog through its widgets, offscreen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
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

// A job whose options went through a profile preset, or a target preset on top of MPEG-2.
inline JobPtr preset_job(const char *profile, const char *target = nullptr)
{
    JobPtr job = make_job();
    job->options.inputFileName = "/discs/movie/VIDEO_TS/VTS_01_0.IFO";
    convopt_set_default_output_folder("/home/me/Videos");
    output_profile_apply(output_profile_find(profile), &job->options);
    if (target)
        convopt_apply_target(&job->options, target);
    return job;
}

inline const std::vector<std::string> kNoDifference;
