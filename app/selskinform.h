#pragma once
// "Select Skin ...": lists the skins and applies the one clicked at once, storing its name.

#include <QDialog>
#include <functional>

#include "app/skins.h"

class QLabel;
class QListWidget;
class QPushButton;

class TQuonSelSkinForm : public QDialog
{
    Q_OBJECT
public:
    // table: the caller's skin table, ended by a row with a null name (not owned).
    // saveSkinName: stores the name of a skin once it is applied.
    TQuonSelSkinForm(QWidget *owner, const SkinSlot *table,
                     std::function<void(const QString &)> saveSkinName);

    void SkinListBoxListBoxClick();

private:
    void FormCreate();

    const SkinSlot *table_;
    std::function<void(const QString &)> saveSkinName_;
    QLabel *bsSkinStdLabel1;
    QListWidget *SkinListBox;
    QPushButton *bsSkinButton1;
};
