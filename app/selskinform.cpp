/*
 * Builds the fixed-size skin picker: the constructor lays out a label, a single-selection list and
 * a Close button, then fills the list from the caller's table. A click on an item applies that
 * skin to the whole application at once. Only if applying succeeded is the skin's name handed to
 * the save callback.
 */
#include "app/selskinform.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/program_look.h"

TQuonSelSkinForm::TQuonSelSkinForm(QWidget *owner, const SkinSlot *table,
                                   std::function<void(const QString &)> saveSkinName)
    : QDialog(owner), table_(table), saveSkinName_(std::move(saveSkinName))
{
    setObjectName(QStringLiteral("QuonSelSkinForm"));
    setWindowTitle(QStringLiteral("Select Skin ..."));
    setWindowIcon(program_icon());
    setFixedSize(187, 359);

    bsSkinStdLabel1 = new QLabel(QStringLiteral("Skin List:"), this);
    bsSkinStdLabel1->setObjectName(QStringLiteral("bsSkinStdLabel1"));
    SkinListBox = new QListWidget(this);
    SkinListBox->setObjectName(QStringLiteral("SkinListBox"));
    SkinListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    bsSkinButton1 = new QPushButton(QStringLiteral("Close"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(bsSkinStdLabel1);
    layout->addWidget(SkinListBox, 1);
    layout->addWidget(bsSkinButton1, 0, Qt::AlignHCenter);

    connect(SkinListBox, &QListWidget::itemClicked, this, [this] { SkinListBoxListBoxClick(); });
    connect(bsSkinButton1, &QPushButton::clicked, this, [this] { done(1); });

    center_on_screen(this);
    FormCreate();
}

void TQuonSelSkinForm::FormCreate()
{
    if (table_ != nullptr)
        for (int i = 0; table_[i].name != nullptr; ++i) {
            auto *item = new QListWidgetItem(QString::fromLatin1(table_[i].name), SkinListBox);
            item->setData(Qt::UserRole, i);  // the item's slot in the table
        }
    // No row starts out current or selected, so the open dialog marks none of the skins.
    SkinListBox->setCurrentRow(-1);
    SkinListBox->clearSelection();
}

void TQuonSelSkinForm::SkinListBoxListBoxClick()
{
    QListWidgetItem *item = SkinListBox->currentItem();
    // A click that left no selected current item does nothing.
    if (item == nullptr || !item->isSelected())
        return;
    // The row index stored on the item, not the list position, picks the slot.
    const SkinSlot &slot = table_[item->data(Qt::UserRole).toInt()];
    if (!apply_skin(slot))
        return;
    if (saveSkinName_)
        saveSkinName_(QString::fromLatin1(slot.name));
}
