/*
 * Tests the skins: the built-in table of thirteen distinct style sheets, how LoadSkin picks,
 * applies and stores a skin, text contrast in every skin, and the skin chooser dialog. LoadSkin
 * matches a stored name without regard to case. With no match it falls back by the parity of the
 * tick it is given, and it always writes the chosen canonical name back. TempSettings redirects
 * the settings store to a temporary INI file for each case.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <iostream>

#include "app/mainform.h"
#include "app/selskinform.h"
#include "gui_support.h"

namespace {

TEST(Skins, ThirteenNamedSheetsAreBuiltIn)
{
    gui_app();
    const char *names[] = {
        "Morden", "Green Morph", "WinAqua", "Blue Morph", "X Factor", "Progressive Blue", "Sky",
        "Ampix",  "Ampix #2",    "Chrome",  "Sport",      "Cloud",    "Exclusive"};
    // skin_count walks the table up to its null-name terminator, so this fixes the table at
    // exactly thirteen entries.
    ASSERT_EQ(skin_count(), 13);
    QSet<QString> sheets;
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(SkinNameTable[i].name, names[i]);
        const QString sheet = sheet_text(SkinNameTable[i]);
        EXPECT_FALSE(sheet.isEmpty());
        sheets.insert(sheet);
        ASSERT_TRUE(apply_skin(SkinNameTable[i]));
        // apply_skin installs the slot's sheet as the application style sheet, word for word.
        EXPECT_EQ(qApp->styleSheet(), sheet);
    }
    // The set drops duplicates, so 13 proves no two names share a sheet.
    EXPECT_EQ(sheets.size(), 13);  // thirteen looks, not one under thirteen names
}

TEST(Skins, LoadSkinChoosesStoresAndWritesBack)
{
    gui_app();
    struct Case {
        const char *stored;  // null: no value stored
        quint64 tick;
        const char *loaded;
    } cases[] = {
        {nullptr, 0, "Morden"},        {nullptr, 1, "Green Morph"},
        {nullptr, 2, "Morden"},        {nullptr, 3000001, "Green Morph"},
        {"sport", 1, "Sport"},         {"AMPIX #2", 0, "Ampix #2"},
        {"Exclusive", 2, "Exclusive"}, {"Nonsense", 1, "Green Morph"},
        {"Nonsense", 2, "Morden"},     {"", 0, "Morden"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " tick " + std::to_string(c.tick));
        // A fresh TempSettings per case gives each case an empty INI file. Its destructor points
        // the store back at its default.
        TempSettings settings;
        SettingsStore store;
        if (c.stored)
            store.write(QStringLiteral("SkinName"), QString::fromLatin1(c.stored));
        // Clears the sheet first, so a non-empty sheet afterwards proves that LoadSkin applied
        // one.
        qApp->setStyleSheet(QString());
        // With no match the tick's parity decides: ticks 0 and 2 give Morden, while 1 and 3000001
        // give Green Morph. "sport" and "AMPIX #2" match regardless of case.
        const int row = LoadSkin(store, c.tick);
        ASSERT_TRUE(row >= 0 && row < skin_count());
        EXPECT_STREQ(SkinNameTable[row].name, c.loaded);
        EXPECT_FALSE(qApp->styleSheet().isEmpty());
        EXPECT_EQ(qApp->styleSheet(), sheet_text(SkinNameTable[row]));
        // The stored value becomes the canonical name even when the file held none, nonsense, or a
        // differently cased name.
        EXPECT_EQ(settings.storedSkin().toString(), QString::fromLatin1(c.loaded));
    }
}

TEST(Skins, EverySkinKeepsTextReadable)
{
    gui_app();
    struct Pair {
        QPalette::ColorRole fg, bg;
        const char *what;
    } pairs[] = {{QPalette::WindowText, QPalette::Window, "window text"},
                 {QPalette::ButtonText, QPalette::Button, "button text"},
                 {QPalette::Text, QPalette::Base, "text"},
                 {QPalette::HighlightedText, QPalette::Highlight, "highlighted text"}};
    for (int s = 0; s < skin_count(); ++s) {
        SCOPED_TRACE(SkinNameTable[s].name);
        ASSERT_TRUE(apply_skin(SkinNameTable[s]));
        QPushButton button(QStringLiteral("Close"));
        QListWidget list;
        QMenu menu;
        QLineEdit edit;
        QWidget *widgets[] = {&button, &list, &menu, &edit};
        // 21 is the highest ratio possible, so any measured pair lowers it.
        double lowest = 21.0;
        for (QWidget *w : widgets) {
            w->ensurePolished();
            const QPalette pal = w->palette();
            // Only the active and inactive groups are checked; the disabled group is not.
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                for (const Pair &p : pairs) {
                    // A gradient or pattern brush has no single colour to measure.
                    ASSERT_EQ(pal.brush(group, p.bg).style(), Qt::SolidPattern)
                        << w->metaObject()->className() << " " << p.what;
                    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, and 4.5 is the WCAG AA
                    // minimum for normal text.
                    const double ratio = contrast_ratio(pal.color(group, p.fg), pal.color(group, p.bg));
                    lowest = std::min(lowest, ratio);
                    EXPECT_GE(ratio, 4.5) << w->metaObject()->className() << " " << p.what << " "
                                          << pal.color(group, p.fg).name().toStdString() << " on "
                                          << pal.color(group, p.bg).name().toStdString();
                }
        }
        // Prints each skin's worst pair for information only; nothing asserts on it.
        std::cout << "skin \"" << SkinNameTable[s].name << "\": lowest contrast " << lowest << "\n";
    }
}

QListWidget *skin_list(QWidget &chooser)
{
    return chooser.findChild<QListWidget *>(QStringLiteral("SkinListBox"));
}

void click_item(QListWidget *list, const QString &name)
{
    const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->scrollToItem(found[0]);
    // Scrolling first keeps the item on screen. The click lands at the centre of its rect in
    // viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
}

TEST(SkinChooser, OpensWithNothingSelectedAndClosingChangesNothing)
{
    gui_app();
    TempSettings settings;
    SettingsStore store;
    // An empty store with tick 0 gives Morden, which is why Morden is still stored at the end.
    LoadSkin(store, 0);
    const QString before = qApp->styleSheet();
    int saves = 0;
    // The third argument is the save callback. It only counts calls here, so any save would show.
    TQuonSelSkinForm chooser(nullptr, SkinNameTable, [&](const QString &) { ++saves; });
    chooser.show();
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Select Skin ..."));
    EXPECT_EQ(chooser.size(), QSize(187, 359));
    QListWidget *list = skin_list(chooser);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 13);
    EXPECT_EQ(list->item(10)->text(), QStringLiteral("Sport"));
    // The chooser opens with no row current, not even the skin in use.
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    auto *label = chooser.findChild<QLabel *>(QStringLiteral("bsSkinStdLabel1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Skin List:"));
    auto *close = chooser.findChild<QPushButton *>(QStringLiteral("bsSkinButton1"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));

    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(chooser.isVisible());
    // Close ends the dialog with result 1, yet it neither saves nor restyles.
    EXPECT_EQ(chooser.result(), 1);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(qApp->styleSheet(), before);
    EXPECT_EQ(settings.storedSkin().toString(), QStringLiteral("Morden"));
}

TEST(SkinChooser, ClickingSportRestylesAtOnceAndIsLoadedNextTime)
{
    gui_app();
    TempSettings settings;
    SettingsStore store;
    store.write(QStringLiteral("SkinName"), QStringLiteral("Green Morph"));
    TVortaDVDMainForm mainForm;  // loads the stored skin
    ASSERT_EQ(qApp->styleSheet(), sheet_text(SkinNameTable[1]));
    mainForm.show();
    TQuonSelSkinForm chooser(&mainForm, SkinNameTable,
                             [&](const QString &name) { mainForm.SaveSkinName(name); });
    chooser.show();
    QApplication::processEvents();
    // Grabs both windows before the click, so a restyle shows as a pixel difference.
    const QImage mainBefore = mainForm.grab().toImage();
    const QImage chooserBefore = chooser.grab().toImage();

    click_item(skin_list(chooser), QStringLiteral("Sport"));
    QApplication::processEvents();
    EXPECT_EQ(qApp->styleSheet(), sheet_text(SkinNameTable[10]));
    EXPECT_NE(mainForm.grab().toImage(), mainBefore);
    EXPECT_NE(chooser.grab().toImage(), chooserBefore);
    EXPECT_TRUE(chooser.isVisible());  // stays open for another try
    EXPECT_EQ(settings.storedSkin().toString(), QStringLiteral("Sport"));

    SettingsStore nextStart;
    // A new store reads the same INI file. Tick 1 would fall back to Green Morph, so Sport proves
    // the stored name was read.
    EXPECT_STREQ(SkinNameTable[LoadSkin(nextStart, 1)].name, "Sport");
}

TEST(SkinChooser, ASlotWithoutASheetChangesNothing)
{
    gui_app();
    // The first slot has no sheet. The null-name row ends the table, as skin_count expects.
    const SkinSlot table[] = {{"Plain", nullptr}, {"Sport", SkinNameTable[10].palette}, {nullptr, nullptr}};
    apply_skin(SkinNameTable[0]);
    const QString before = qApp->styleSheet();
    QStringList saved;
    TQuonSelSkinForm chooser(nullptr, table, [&](const QString &name) { saved << name; });
    chooser.show();
    QListWidget *list = skin_list(chooser);
    ASSERT_EQ(list->count(), 2);

    // A slot without a sheet neither restyles nor calls the save callback.
    click_item(list, QStringLiteral("Plain"));
    EXPECT_EQ(qApp->styleSheet(), before);
    EXPECT_TRUE(saved.isEmpty());

    click_item(list, QStringLiteral("Sport"));
    EXPECT_EQ(qApp->styleSheet(), sheet_text(SkinNameTable[10]));
    EXPECT_EQ(saved, QStringList{QStringLiteral("Sport")});
}

}  // namespace
