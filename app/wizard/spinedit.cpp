/*
 * A spin box for real values that accepts any typed number and keeps it inside the range only once
 * the value is taken from the text. validate marks every finite number, or the "off" text, as
 * Acceptable, and anything else as Intermediate, so no keystroke is refused. valueFromText then
 * maps the off text to 0, truncates when there are no decimals, and clamps to low_ and high_.
 * textFromValue drops trailing zeros, and sizeHint sizes the field from hintChars_ digits or the
 * bounds' text.
 */
#include "app/wizard/spinedit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <cmath>

TQuonSpinEdit::TQuonSpinEdit(QWidget *parent) : QDoubleSpinBox(parent)
{
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void TQuonSpinEdit::setValueRange(double min, double max)
{
    low_ = min;
    high_ = max;
    // With an off text the widget's own minimum is 0, so the special value text can show; typed
    // numbers are still clamped to low_.
    setRange(offText_.isEmpty() ? min : 0, max);
}

void TQuonSpinEdit::setOffText(const QString &text)
{
    offText_ = text;
    setSpecialValueText(text);
    setRange(text.isEmpty() ? low_ : 0, high_);
}

bool TQuonSpinEdit::number(const QString &text, double *value) const
{
    const QString t = text.trimmed();
    if (!offText_.isEmpty() && t == offText_) {
        *value = 0;
        return true;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QValidator::State TQuonSpinEdit::validate(QString &input, int &) const
{
    double v;
    return number(input, &v) ? QValidator::Acceptable : QValidator::Intermediate;
}

double TQuonSpinEdit::valueFromText(const QString &text) const
{
    double v = value();
    // Text that is no number keeps the current value instead of producing 0.
    if (!number(text, &v))
        return value();
    // A typed 0 under an off text stays 0 even when low_ is above it.
    if (!offText_.isEmpty() && v == 0)
        return 0;
    if (decimals() == 0)
        v = std::trunc(v);
    // The nearest bound, also for a number typed below the range of a control with an "off" text.
    return v < low_ ? low_ : v > high_ ? high_ : v;
}

QString TQuonSpinEdit::textFromValue(double value) const
{
    if (!offText_.isEmpty() && value == 0)
        return offText_;
    QString s = QString::number(value, 'f', decimals());
    if (decimals() > 0 && s.contains(u'.')) {
        // For example, "2.500" becomes "2.5" and "3.00" becomes "3".
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

void TQuonSpinEdit::fixup(QString &) const {}

QSize TQuonSpinEdit::sizeHint() const
{
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    // Wide enough for a ten-digit number; the range of an unbounded field would be far wider.
    QString longest = QString(hintChars_, u'8');
    for (double v : {minimum(), maximum()}) {
        // Cut to hintChars_ characters, so a huge bound cannot widen the field.
        const QString s = textFromValue(v).left(hintChars_);
        if (fm.horizontalAdvance(s) > fm.horizontalAdvance(longest))
            longest = s;
    }
    const int w = fm.horizontalAdvance(longest + u' ') + 2;
    const int h = lineEdit()->sizeHint().height();
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, QSize(w, h), this);
}

QSize TQuonSpinEdit::minimumSizeHint() const { return sizeHint(); }
