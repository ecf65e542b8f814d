#pragma once
// "About": the program's icon, title and version.

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *owner);

    // "Version <project version> (build <short commit>)", the commit "unknown" when the program
    // was not built from a clone.
    static QString VersionText();

private:
    QLabel *Image1;
    QLabel *fcLabel3;
    QLabel *fcLabel1;
    QPushButton *BitBtn1;
};
