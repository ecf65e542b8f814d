#pragma once
// The wizard's spin edit: a real value with as many decimals as the field needs (none for the
// integer ones), any number accepted while typing and kept inside the range when the edit is left
// (a stock spin box refuses the keystroke instead: "300" typed into 1-277 would stay "30"), and a
// text that is no number leaving the value as it was. An optional "off" text stands for the value
// 0 below the range.

#include <QDoubleSpinBox>

class TQuonSpinEdit : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit TQuonSpinEdit(QWidget *parent = nullptr);
    // The range the user can type into; without one, the field's full range.
    void setValueRange(double min, double max);
    void setOffText(const QString &text);
    // How many characters wide its size hint is (eleven: a 32-bit number with its sign).
    void setHintChars(int chars)
    {
        hintChars_ = chars;
        updateGeometry();
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
    void fixup(QString &input) const override;

private:
    bool number(const QString &text, double *value) const;
    double low_ = 0, high_ = 0;
    QString offText_;
    int hintChars_ = 11;
};
