/*
 * A modal dialog that edits the four edges of a rectangle in integer spin edits laid out as a
 * cross, top above, left and right beside, bottom below. The values come in through the
 * constructor and are left in RectLeft, RectTop, RectRight and RectBottom. OK copies the spin
 * values back and ends the dialog with 1; Cancel ends it with 2 and leaves the fields as given.
 */
#include "app/wizard/rectform.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/wizard/spinedit.h"

TQuonRectForm::TQuonRectForm(QWidget *owner, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : QDialog(owner), RectLeft(left), RectTop(top), RectRight(right), RectBottom(bottom)
{
    setObjectName(QStringLiteral("QuonRectForm"));
    setWindowTitle(QStringLiteral("Set Rectangle"));
    // CustomizeWindowHint with only WindowTitleHint asks for a title bar without its usual
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto spin = [this](const char *name) {
        auto *s = new TQuonSpinEdit(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setDecimals(0);
        // The full int32 range, so any stored edge shows without clamping.
        s->setValueRange(INT32_MIN, INT32_MAX);
        s->setHintChars(5);
        return s;
    };
    auto label = [this](const char *text, QWidget *buddy) {
        auto *l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(buddy->objectName() + QStringLiteral("Label"));
        l->setBuddy(buddy);
        return l;
    };
    TopSpinEdit = spin("TopSpinEdit");
    LeftSpinEdit = spin("LeftSpinEdit");
    RightSpinEdit = spin("RightSpinEdit");
    BottomSpinEdit = spin("BottomSpinEdit");
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));

    // Top above left and right, bottom below them, the buttons at the foot.
    auto *grid = new QGridLayout(this);
    grid->addWidget(label("Top:", TopSpinEdit), 0, 1);
    grid->addWidget(TopSpinEdit, 1, 1);
    grid->addWidget(label("Left:", LeftSpinEdit), 2, 0);
    grid->addWidget(LeftSpinEdit, 3, 0);
    grid->addWidget(label("Right:", RightSpinEdit), 2, 2);
    grid->addWidget(RightSpinEdit, 3, 2);
    grid->addWidget(label("Bottom:", BottomSpinEdit), 4, 1);
    grid->addWidget(BottomSpinEdit, 5, 1);
    grid->setRowStretch(6, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 7, 0, 1, 3);

    connect(ok, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    // Any result other than 1 counts as a refusal to the wizard's rectangle hook.
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    setFixedSize(265, 240);
    // setFixedSize comes first so size() is final when the dialog is centred on the screen's
    // available area.
    if (QScreen *screen = this->screen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    FormCreate();
}

void TQuonRectForm::FormCreate()
{
    TopSpinEdit->setValue(RectTop);
    BottomSpinEdit->setValue(RectBottom);
    LeftSpinEdit->setValue(RectLeft);
    RightSpinEdit->setValue(RectRight);
}

void TQuonRectForm::OkButtonClick()
{
    // The spin edits hold doubles with no decimals, so the casts keep whole values within the
    // int32 range set above.
    RectTop = static_cast<int32_t>(TopSpinEdit->value());
    RectBottom = static_cast<int32_t>(BottomSpinEdit->value());
    RectLeft = static_cast<int32_t>(LeftSpinEdit->value());
    RectRight = static_cast<int32_t>(RightSpinEdit->value());
    done(1);
}
