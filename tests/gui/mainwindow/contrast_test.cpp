// Every skin measured from the pixels, offscreen: the main window with one job and no row selected
// (so the disabled buttons and menu items show), the same with its row selected, the clip editor on
// that job and the wizard's first page. Text must keep 4.5 : 1 against its background, glyphs,
// check marks, spin arrows and the seek slider's groove and handle 3 : 1, and disabled text must
// read in a colour of its own. The lowest figures of each skin are printed as a table.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <cstdio>
#include <map>

#include "app/clipeditor.h"
#include "app/skins.h"
#include "app/wizard/outputform.h"
#include "common/colour.h"
#include "window_fixture.h"

namespace guitest {
namespace {

// Enabled text is held to this bound. Lowest and finish treat 21 as the top of the scale: a figure
// still at 21 means nothing was measured.
constexpr double TextBound = 4.5;
constexpr double DisabledTextBound = 3.0;  // disabled text still reads
constexpr double GlyphBound = 3.0;
constexpr double DisabledApartBound = 1.5;  // disabled text against enabled text of its kind

// Alpha is dropped here, so only red, green and blue reach contrast_ratio.
Rgb rgb(QRgb c) { return Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))}; }
// Both colours pass through rgb, so two pixels that differ only in alpha give a ratio of 1.
double contrast(QRgb a, QRgb b) { return contrast_ratio(rgb(a), rgb(b)); }

// The background of an area is its most frequent colour; its ink is the pixel furthest from that
// in contrast (the core of the text strokes, the body of a glyph).
struct Ink {
    QRgb background = 0, ink = 0;
    double ratio = 1;
};

// The area is first clipped to the image, so a rect that sticks out of the grab is measured only
// where it overlaps. An area wholly outside gives background 0, ink 0 and ratio 1, which fails
// every bound. Example: a label area of 100 pixels with 80 white, 15 black and 5 grey gives white
// as background and black as ink, with the white-to-black ratio.
Ink ink_in(const QImage &image, QRect area)
{
    area &= image.rect();
    Ink r;
    if (area.isEmpty())
        return r;
    // Every distinct colour is counted once. Both passes below then walk these counts rather than
    // the pixels.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    // The comparison is strict, so when two colours tie for most frequent, the one met first in
    // the hash's iteration order wins. That order is unspecified.
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            r.background = it.key();
        }
    // Ink starts as the background, with ratio 1. An area of a single colour therefore reports
    // that colour as its own ink, and ratio 1.
    r.ink = r.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double c = contrast(it.key(), r.background); c > r.ratio) {
            r.ratio = c;
            r.ink = it.key();
        }
    return r;
}

// Keeps the smallest figure taken and the label that came with it. Because of the strict <, an
// equal later figure keeps the earlier label. A figure of exactly 21 is never recorded.
struct Lowest {
    double value = 21;
    std::string what;
    void take(double v, const std::string &w)
    {
        if (v < value) {
            value = v;
            what = w;
        }
    }
};

// The figures of one skin, gathered over its windows.
class Meter
{
public:
    // One Meter per skin. The test builds a new one for each skin, so every lowest figure and
    // every ink map below belongs to that skin alone.
    explicit Meter(std::string skin) : skin_(std::move(skin)) {}

    // Enabled text is held to 4.5 : 1, disabled text to 3 : 1. Both are folded into their own
    // Lowest. The inks are kept so that finish can compare disabled text with enabled text of the
    // same kind.
    void text(const QImage &image, const QRect &area, bool enabled, const std::string &kind,
              const std::string &what)
    {
        const Ink ink = ink_in(image, area);
        const std::string where = what + " (" + kind + ")";
        if (enabled) {
            text_.take(ink.ratio, where);
            EXPECT_GE(ink.ratio, TextBound)
                << skin_ << ": " << where << " " << hex(ink.ink) << " on " << hex(ink.background);
            // emplace leaves an existing entry alone. The first enabled text of each kind
            // therefore stays the reference, whatever is measured later.
            enabledInk_.emplace(kind, ink.ink);
        } else {
            disabledText_.take(ink.ratio, where);
            EXPECT_GE(ink.ratio, DisabledTextBound)
                << skin_ << ": disabled " << where << " " << hex(ink.ink) << " on " << hex(ink.background);
            // The disabled ink is only stored here. It is compared once every window has been
            // measured.
            disabledInk_.push_back({kind, where, ink.ink});
        }
    }
    // A glyph is held to 3 : 1. Its background and ink come from ink_in, the same way as for text.
    void glyph(const QImage &image, const QRect &area, const std::string &what)
    {
        const Ink ink = ink_in(image, area);
        glyph_.take(ink.ratio, what);
        EXPECT_GE(ink.ratio, GlyphBound)
            << skin_ << ": " << what << " " << hex(ink.ink) << " on " << hex(ink.background);
    }
    // A check box: its frame against the window around it and, when checked, its mark against its
    // fill.
    void check_box(const QImage &image, const QRect &box, bool checked, const std::string &what)
    {
        // The box grown by 3 pixels on each side. Its most frequent colour is taken as the window
        // behind the check box.
        const Ink around = ink_in(image, box.adjusted(-3, -3, 3, 3));
        // Starts at 1, so a box lying wholly outside the image gives 1 and fails.
        double frame = 1;
        // The frame figure is the largest contrast of any pixel inside the box against the
        // background around it. It is the frame's strongest pixel, not an average.
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (image.rect().contains(x, y))
                    frame = std::max(frame, contrast(image.pixel(x, y), around.background));
        glyph_.take(frame, what + " frame");
        EXPECT_GE(frame, GlyphBound) << skin_ << ": " << what << " frame on " << hex(around.background);
        if (checked) {
            // The mark is looked for inside the box, inset by a fifth of its width but at least 2
            // pixels. A 13-pixel box gives an inset of 2 and a 9-pixel core; a 20-pixel box gives
            // an inset of 4 and a 12-pixel core.
            const int inset = std::max(2, box.width() / 5);
            glyph(image, box.adjusted(inset, inset, -inset, -inset), what + " check mark");
        }
    }

    // A slider: its groove (the middle row beside the handle) and its handle, each by its own
    // colour against the window around the slider.
    void slider(const QImage &image, const QRect &area, const QRect &handle, const std::string &what)
    {
        // The slider's own rect grown by 3 pixels. Its most frequent colour is the window behind
        // the slider.
        const QRgb around = ink_in(image, area.adjusted(-3, -3, 3, 3)).background;
        QHash<QRgb, int> row;
        // Only the row through the handle's centre is sampled. Pixels within 2 pixels of the
        // handle's sides are left out, so the handle's edges are not counted as groove.
        const int y = handle.center().y();
        for (int x = area.left(); x <= area.right(); ++x)
            if (!handle.adjusted(-2, 0, 2, 0).contains(x, y) && image.rect().contains(x, y))
                ++row[image.pixel(x, y) | 0xFF000000u];
        // If no pixel of that row was counted, the groove falls back to the surrounding colour.
        // Its ratio is then 1, which fails the bound.
        QRgb groove = around;
        int most = 0;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                groove = it.key();
            }
        // The handle is shrunk by 3 pixels to keep its border out. Its most frequent colour inside
        // is the fill.
        const QRgb fill = ink_in(image, handle.adjusted(3, 3, -3, -3)).background;
        const double g = contrast(groove, around), h = contrast(fill, around);
        glyph_.take(g, what + " groove");
        glyph_.take(h, what + " handle");
        // Records the weaker of groove and handle, named by which one it was. When the two are
        // equal, the handle is named.
        slider_.take(std::min(g, h), what + (g < h ? " groove" : " handle"));
        // These two keep the minimum over all sliders of the skin, each on its own, for the second
        // printed line.
        sliderGroove_ = std::min(sliderGroove_, g);
        sliderHandle_ = std::min(sliderHandle_, h);
        EXPECT_GE(g, GlyphBound) << skin_ << ": " << what << " groove " << hex(groove) << " on "
                                 << hex(around);
        EXPECT_GE(h, GlyphBound) << skin_ << ": " << what << " handle " << hex(fill) << " on " << hex(around);
    }

    // Disabled text against enabled text of the same kind; call once all windows are measured.
    void finish()
    {
        // Runs after every window, so enabledInk_ holds the first enabled ink of each kind seen
        // anywhere in the skin.
        for (const auto &d : disabledInk_) {
            const auto enabled = enabledInk_.find(d.kind);
            // A disabled kind with no enabled counterpart is skipped, and leaves apart_ untouched.
            if (enabled == enabledInk_.end())
                continue;
            const double apart = contrast(d.ink, enabled->second);
            apart_.take(apart, d.what);
            EXPECT_GE(apart, DisabledApartBound) << skin_ << ": disabled " << d.what << " " << hex(d.ink)
                                                 << " beside enabled " << hex(enabled->second);
        }
        // These three checks use the starting value of 21 to tell whether anything was measured at
        // all. A skin whose windows showed no disabled text, no glyph or no slider fails here.
        EXPECT_LT(apart_.value, 21.0) << skin_ << ": nothing disabled was measured";
        EXPECT_LT(glyph_.value, 21.0) << skin_ << ": no glyph was measured";
        EXPECT_LT(slider_.value, 21.0) << skin_ << ": no slider was measured";
    }
    void print() const
    {
        // The columns follow the header printed by the test. The %-38.38s and %-34.34s formats pad
        // labels and cut long ones to that many characters.
        std::printf("%-17s %6.2f  %-38.38s %6.2f  %6.2f  %-34.34s %6.2f  %s\n", skin_.c_str(), text_.value,
                    text_.what.c_str(), disabledText_.value, glyph_.value, glyph_.what.c_str(), apart_.value,
                    apart_.what.c_str());
        std::printf("%-17s slider groove %5.2f  handle %5.2f\n", skin_.c_str(), sliderGroove_, sliderHandle_);
    }

private:
    static std::string hex(QRgb c) { return rgb_hex(rgb(c)); }
    struct Disabled {
        std::string kind, what;
        QRgb ink;
    };
    std::string skin_;
    Lowest text_, disabledText_, glyph_, apart_, slider_;
    double sliderGroove_ = 21, sliderHandle_ = 21;
    // Keyed by kind ("label", "check box", "button", "edit", "row" and so on). The radio buttons
    // are filed under "check box" as well.
    std::map<std::string, QRgb> enabledInk_;  // the first enabled text of each kind
    std::vector<Disabled> disabledInk_;
};

// Falls back to the class name when the widget has no object name, so every measurement still
// carries a label.
std::string name_of(const QObject *o)
{
    const QString n = o->objectName();
    return n.isEmpty() ? std::string(o->metaObject()->className()) : n.toStdString();
}

// Every visible control of a window, measured on one grab of it.
void measure_window(Meter &meter, QWidget &window, const std::string &title)
{
    // Pending events run before the grab, so the skin just applied and any selection change are
    // painted.
    QApplication::processEvents();
    // The image is in the window's coordinates. Every rect below is mapped into it with in_window.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Maps a rect given in a child's coordinates into the window's. The top-left is mapped and the
    // size is kept.
    auto in_window = [&](const QWidget *w, const QRect &r) {
        return QRect(w->mapTo(&window, r.topLeft()), r.size());
    };
    for (QWidget *w : window.findChildren<QWidget *>()) {
        // Windows owned by this one are measured on their own.
        if (w->window() != &window || !w->isVisibleTo(&window) || w->width() < 4 || w->height() < 4)
            continue;
        const std::string what = title + " " + name_of(w);
        const bool enabled = w->isEnabled();
        // The order of the branches matters. Check boxes and radio buttons are also
        // QAbstractButton, so they must be tested before the generic button branch, or their
        // indicator and words would be measured as a button.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (!label->text().isEmpty())
                meter.text(image, in_window(w, label->contentsRect()), enabled, "label", what);
        } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(check);
            opt.text = check->text();
            // Both rects come from the style, using an option filled from the check box. They are
            // in the check box's coordinates.
            const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, check);
            const QRect words = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check);
            meter.check_box(image, in_window(w, box), check->isChecked(), what);
            if (!check->text().isEmpty())
                meter.text(image, in_window(w, words), enabled, "check box", what);
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(radio);
            opt.text = radio->text();
            const QRect words = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio);
            if (!radio->text().isEmpty())
                meter.text(image, in_window(w, words), enabled, "check box", what);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // The button's rect shrunk by 3 pixels, to keep its frame out of the text or icon
            // area.
            const QRect inner = in_window(w, w->rect().adjusted(3, 3, -3, -3));
            // A push button with text is measured as text even if it also has an icon. Other
            // buttons, such as tool buttons, are measured by their icon first and by their text
            // only when they have no icon.
            if (!button->text().isEmpty() && qobject_cast<QPushButton *>(w))
                meter.text(image, inner, enabled, "button", what);
            else if (!button->icon().isNull()) {
                // The icon's rect is taken at its nominal size, centred in the inner area and
                // grown by 2 pixels. The style's real icon placement is not asked for.
                QRect icon(QPoint(0, 0), button->iconSize());
                icon.moveCenter(inner.center());
                meter.glyph(image, icon.adjusted(-2, -2, 2, 2),
                            what + (enabled ? " glyph" : " disabled glyph"));
            } else if (!button->text().isEmpty())
                meter.text(image, inner, enabled, "button", what);
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            QStyleOptionSpinBox opt;
            opt.initFrom(spin);
            // The option is filled from the spin box, so the style places the up, down and field
            // parts where it draws them.
            opt.subControls = QStyle::SC_All;
            opt.buttonSymbols = spin->buttonSymbols();
            opt.frame = spin->hasFrame();
            const QRect up =
                spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, spin);
            const QRect down =
                spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxDown, spin);
            const QRect field =
                spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, spin);
            meter.text(image, in_window(w, field), enabled, "edit", what);
            // The arrows are measured only when the spin box draws its buttons.
            if (spin->buttonSymbols() != QAbstractSpinBox::NoButtons) {
                meter.glyph(image, in_window(w, up), what + " up arrow");
                meter.glyph(image, in_window(w, down), what + " down arrow");
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // The fields inside spin boxes and combo boxes are measured with them.
            if (!edit->text().isEmpty() && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) &&
                !qobject_cast<QComboBox *>(w->parentWidget()))
                meter.text(image, in_window(w, w->rect().adjusted(3, 3, -3, -3)), enabled, "edit", what);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.subControls = QStyle::SC_All;
            opt.editable = combo->isEditable();
            opt.frame = combo->hasFrame();
            const QRect arrow =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, combo);
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                               QStyle::SC_ComboBoxEditField, combo);
            if (!combo->currentText().isEmpty())
                meter.text(image, in_window(w, field), enabled, "edit", what);
            // The arrow is measured whether or not the combo has text.
            meter.glyph(image, in_window(w, arrow), what + " arrow");
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            // Each section's text area starts 2 pixels in and is 6 pixels narrower and 4 pixels
            // shorter than the section. Example: a section at 100 of size 110 gives x 102, width
            // 104 and right edge 205. Sections whose area ends past the viewport's width are
            // skipped.
            for (int s = 0; s < header->count(); ++s) {
                const int at = header->sectionViewportPosition(s);
                const QRect r(at + 2, 2, header->sectionSize(s) - 6, header->height() - 4);
                if (r.right() < header->viewport()->width())
                    meter.text(image, in_window(header->viewport(), r), enabled, "header",
                               what + " section " + std::to_string(s));
            }
        } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
            // Only top-level items are measured. Each column of a row is measured on its own.
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem *item = tree->topLevelItem(i);
                const bool selected = item->isSelected();
                for (int c = 0; c < tree->columnCount(); ++c) {
                    // The row's rect is cut to the column's span. The height of 1 << 20 only makes
                    // the cut act on x.
                    const QRect cell = tree->visualItemRect(item).intersected(
                        QRect(tree->header()->sectionViewportPosition(c), 0, tree->header()->sectionSize(c),
                              1 << 20));
                    QRect words = cell.adjusted(2, 1, -2, -1);
                    // In a checkable first column, the indicator's width plus 8 pixels is measured
                    // as a glyph, and the text is taken from just after it.
                    if (c == 0 && (item->flags() & Qt::ItemIsUserCheckable)) {
                        // The check box comes first in the cell, then the text.
                        const int side = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree);
                        meter.glyph(image,
                                    in_window(tree->viewport(),
                                              QRect(cell.left(), cell.top(), side + 8, cell.height())),
                                    what + " row check mark");
                        words.setLeft(cell.left() + side + 8);
                    }
                    if (!item->text(c).isEmpty())
                        meter.text(image, in_window(tree->viewport(), words), enabled,
                                   selected ? "selected row" : "row", what + " column " + std::to_string(c));
                }
            }
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            // Each item's rect is shrunk by a pixel or two and cut to the viewport, so items
            // scrolled partly out are measured only where they show.
            for (int i = 0; i < list->count(); ++i)
                if (!list->item(i)->text().isEmpty())
                    meter.text(image,
                               in_window(list->viewport(), list->visualItemRect(list->item(i))
                                                               .adjusted(2, 1, -2, -1)
                                                               .intersected(list->viewport()->rect())),
                               enabled, list->item(i)->isSelected() ? "selected row" : "row",
                               what + " item " + std::to_string(i));
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                meter.text(image, in_window(w, tabs->tabRect(i).adjusted(3, 3, -3, -3)),
                           enabled && tabs->isTabEnabled(i), "tab", what + " tab " + std::to_string(i));
        } else if (auto *slider = qobject_cast<QSlider *>(w)) {
            // The option carries the slider's range, position and steps, so SC_SliderHandle comes
            // back where the handle is drawn for the current value.
            QStyleOptionSlider opt;
            opt.initFrom(slider);
            opt.subControls = QStyle::SC_All;
            opt.orientation = slider->orientation();
            opt.minimum = slider->minimum();
            opt.maximum = slider->maximum();
            opt.sliderPosition = slider->sliderPosition();
            opt.sliderValue = slider->value();
            opt.singleStep = slider->singleStep();
            opt.pageStep = slider->pageStep();
            opt.tickPosition = slider->tickPosition();
            opt.tickInterval = slider->tickInterval();
            const QRect handle =
                slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
            meter.slider(image, in_window(w, w->rect()), in_window(w, handle), what);
        } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            // Each menu-bar entry takes its own action's enabled state, not the bar's.
            for (QAction *a : bar->actions())
                meter.text(image, in_window(w, bar->actionGeometry(a).adjusted(2, 2, -2, -2)), a->isEnabled(),
                           "menu bar", what + " " + a->text().toStdString());
        }
    }
}

// A menu drawn on its own, as it pops up: its items, enabled and disabled.
void measure_menu(Meter &meter, QMenu &menu, const std::string &title)
{
    // The menu is polished and sized before the grab, so it draws as a popup would without being
    // shown. Its image is in its own coordinates, so actionGeometry needs no mapping.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QAction *a : menu.actions()) {
        // Separators and hidden actions are not measured.
        if (!a->isVisible() || a->isSeparator())
            continue;
        const QRect r = menu.actionGeometry(a).adjusted(2, 2, -2, -2);
        meter.text(image, r, a->isEnabled(), "menu item", title + " \"" + a->text().toStdString() + "\"");
    }
}

// The same fixture as MainWindow, under a name of its own for this test.
class Contrast : public MainWindow
{
};

TEST_F(Contrast, EverySkinReadsInEveryState)
{
    const std::string ntsc = fx("ntsc/VIDEO_TS/VTS_01_0.IFO");
    REQUIRE_FIXTURE(ntsc);
    open();
    ASSERT_NE(add(ntsc), nullptr);
    // No current item and no selection. The handler then runs with no row, so the buttons and menu
    // items take their no-row state; the Delete button check confirms it.
    list()->clearSelection();
    list()->setCurrentItem(nullptr);
    form->VobListViewSelectItem();
    form->Option1Click();  // the menu state as the Option menu shows it with no row
    ASSERT_FALSE(find<QToolButton>("DeleteBtn")->isEnabled());

    _VOB_INFO *job0 = job(0);
    // The job's output is moved into the test's temporary folder before the clip editor opens on
    // it.
    job0->options.outputFileName = tmp / "contrast.avi";
    TVortaVAD2IRIForm editor(form.get(), 0, job0);
    editor.show();
    // The clip editor opens its source in steps. The test waits up to 30 s for the opening step to
    // finish before anything is measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.openStepDone(); }, 30000));
    TVortaISOOutputOptionForm wizard(form.get(), job0);
    wizard.show();
    QApplication::processEvents();

    // The header's columns match Meter::print.
    std::printf("\n%-17s %6s  %-38s %6s  %6s  %-34s %6s  %s\n", "skin", "text", "(lowest at)", "dis.",
                "glyph", "(lowest at)", "d/e", "(lowest at)");
    int skins = 0;
    // The table ends at the first entry with a null name. The count is checked against 13 after
    // the loop.
    for (; SkinNameTable[skins].name != nullptr; ++skins) {
        const SkinSlot &skin = SkinNameTable[skins];
        SCOPED_TRACE(skin.name);
        // Each skin is applied to the running application before its windows are grabbed.
        ASSERT_TRUE(apply_skin(skin));
        QApplication::processEvents();
        Meter meter(skin.name);
        measure_window(meter, *form, "main");
        // Each menu is found by its object name and drawn on its own, since a grab of the window
        // does not show closed menus.
        for (const char *menu : {"File1", "Option1", "Tools1", "Help1", "VobPopupMenu"})
            measure_menu(meter, *find<QMenu>(menu), menu);
        // The row selected, as a click leaves it.
        row(0)->setSelected(true);
        measure_window(meter, *form, "main, row selected");
        // The selection is cleared again, so the clip editor, the wizard and the next skin start
        // from the no-row state.
        list()->clearSelection();
        measure_window(meter, editor, "clip editor");
        measure_window(meter, wizard, "wizard");
        // A scroll bar as a long list shows it: its handle against its groove.
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        bar.setPageStep(20);
        bar.resize(bar.sizeHint().width(), 200);
        const QImage barImage = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The whole bar is one area: the most frequent colour is its groove, and the colour
        // furthest from that is taken as the handle.
        meter.glyph(barImage, barImage.rect(), "scroll bar handle");
        // finish must come after every window, so the disabled inks meet the enabled inks of all
        // windows.
        meter.finish();
        meter.print();
    }
    EXPECT_EQ(skins, 13);
    std::fflush(stdout);
    // The wizard and editor are closed only after all the skins are done, since each skin measures
    // them again.
    wizard.reject();
    editor.close();
}

}  // namespace
}  // namespace guitest
