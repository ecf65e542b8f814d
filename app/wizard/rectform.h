#pragma once
// "Set Rectangle": four band sizes (left, top, right, bottom) in spin edits, for the wizard's pad
// and crop edits. OK closes with 1 and keeps the four values, Cancel with 2.

#include <QDialog>

class TQuonSpinEdit;

class TQuonRectForm : public QDialog
{
    Q_OBJECT
public:
    TQuonRectForm(QWidget *owner, int32_t left, int32_t top, int32_t right, int32_t bottom);

    int32_t RectLeft, RectTop, RectRight, RectBottom;

private:
    void FormCreate();
    void OkButtonClick();
    TQuonSpinEdit *TopSpinEdit, *LeftSpinEdit, *RightSpinEdit, *BottomSpinEdit;
};
