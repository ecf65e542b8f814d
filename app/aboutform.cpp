/*
 * Builds a fixed-size "About" dialog that shows the program icon, the application's display name
 * as a title and a version line, with one Close button that accepts the dialog. The widgets stack
 * in one vertical layout. The style sheet finds the two labels by their object names, so renaming
 * fcLabel3 or fcLabel1 loses their fonts.
 */
#include "app/aboutform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/build_info.h"
#include "app/program_look.h"

QString TAboutForm::VersionText()
{
    // QStringLiteral takes only literals, so both build macros must expand to string literals; arg
    // fills %1 with the version and %2 with the commit.
    return QStringLiteral("Version %1 (build %2)")
        .arg(QStringLiteral(QUONDREL_VERSION), QStringLiteral(QUONDREL_BUILD_COMMIT));
}

TAboutForm::TAboutForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    QString title = QApplication::applicationDisplayName();
    // An empty display name falls back to a fixed name, so the window title and the big label are
    // never blank.
    if (title.isEmpty())
        title = QStringLiteral("Quondrel");
    setWindowTitle(title);
    setWindowIcon(program_icon());
    // The size is fixed, so the layout must fit the 32-pixel icon, the 40-pixel title, the version
    // line and the button in these bounds.
    setFixedSize(362, 201);
    // White whatever the skin; the skin still draws the button. Fonts are set here too, since a
    // sheet's font would win over QWidget::setFont.
    setStyleSheet(QStringLiteral("TAboutForm, TAboutForm QLabel { background-color: white; color: black; }"
                                 "#fcLabel3 { font-family: serif; font-size: 24pt; font-weight: bold; }"
                                 "#fcLabel1 { font-family: Arial, sans-serif; font-weight: bold; }"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(program_icon_pixmap());
    Image1->setFixedSize(32, 32);

    fcLabel3 = new QLabel(title, this);
    fcLabel3->setObjectName(QStringLiteral("fcLabel3"));
    fcLabel3->setAlignment(Qt::AlignCenter);
    fcLabel3->setFixedSize(308, 40);

    fcLabel1 = new QLabel(VersionText(), this);
    fcLabel1->setObjectName(QStringLiteral("fcLabel1"));
    fcLabel1->setAlignment(Qt::AlignCenter);

    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1, 0, Qt::AlignHCenter);
    layout->addWidget(fcLabel3, 0, Qt::AlignHCenter);
    layout->addWidget(fcLabel1);
    // The stretch takes the spare height, so the Close button sits at the bottom and the labels
    // stay at the top.
    layout->addStretch(1);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

    // Centring comes after setFixedSize so that it uses the final size.
    center_on_screen(this);
}
