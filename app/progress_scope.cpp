/*
 * Keeps a stack of progress scopes linked through each scope's outer_ pointer, with innermost at
 * the top: constructing a scope pushes it and destroying it pops it, so scopes must end in the
 * reverse order they began. begin shows a 0–100 gauge labelled with its percentage, step moves the
 * gauge and replaces the status text, and end blanks both. A null gauge or panel is simply
 * skipped.
 */
#include "app/progress_scope.h"

#include <QLabel>
#include <QProgressBar>

namespace {
ProgressScope *innermost = nullptr;
}

ProgressScope::ProgressScope(QProgressBar *gauge, QLabel *panel)
    : gauge_(gauge), panel_(panel), outer_(innermost)
{
    innermost = this;
}

ProgressScope::~ProgressScope() { innermost = outer_; }

ProgressScope *ProgressScope::current() { return innermost; }

void ProgressScope::begin(const char *status)
{
    if (gauge_) {
        gauge_->setRange(0, 100);
        gauge_->setValue(0);
        gauge_->setFormat(QStringLiteral("Scan... %p%"));
        gauge_->setTextVisible(true);
    }
    if (panel_)
        panel_->setText(QString::fromUtf8(status ? status : ""));
}

void ProgressScope::step(const char *status, int value)
{
    if (gauge_)
        gauge_->setValue(value);
    if (panel_)
        panel_->setText(QString::fromUtf8(status ? status : ""));
}

void ProgressScope::end()
{
    if (gauge_) {
        gauge_->setRange(0, 100);
        gauge_->setValue(0);
        gauge_->setFormat(QString());
        gauge_->setTextVisible(false);
    }
    if (panel_)
        panel_->clear();
}
