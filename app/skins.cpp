/*
 * Defines the skin table and applies skins. Each palette's colours, plus colours worked out from
 * them, fill the placeholders of one style sheet template and also set a QPalette. apply_skin
 * installs both on the whole application and remembers the slot and palette for current_skin and
 * current_skin_palette. LoadSkin picks the start-up row from the stored name or the tick count,
 * applies it and writes the name back through SettingsStore.
 */
#include "app/skins.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <ctime>

#include "app/program_look.h"
#include "app/settings_store.h"
#include "common/colour.h"

namespace {

const QString skinNameKey = QStringLiteral("SkinName");

// window, text; button, button text, hover; base, base text; highlight, highlight text; border;
// bar top, bar bottom, bar text; button radius.
const SkinPalette Morden{"#ECEFF3", "#1E2630", "#DDE3EA", "#1E2630", "#CBD4DE", "#FFFFFF", "#1E2630",
                         "#2F6FB3", "#FFFFFF", "#9AA7B5", "#F7F9FB", "#D9DFE6", "#1E2630", 3};
const SkinPalette GreenMorph{"#DCEBD8", "#17301A", "#A9D39C", "#102812", "#95C886", "#F4FAF2", "#17301A",
                             "#2E7D32", "#FFFFFF", "#5E9A52", "#2F7A2A", "#1F5A1D", "#FFFFFF", 8};
const SkinPalette WinAqua{"#E8EEF4", "#1A1A1A", "#9CC8F0", "#0B2540", "#86BAEA", "#FFFFFF", "#1A1A1A",
                          "#2F68C4", "#FFFFFF", "#4A86C0", "#FDFDFD", "#D5DCE4", "#1A1A1A", 10};
const SkinPalette BlueMorph{"#1F3552", "#E6EEF8", "#34557F", "#FFFFFF", "#416896", "#132338", "#E6EEF8",
                            "#6FA8E8", "#0A1626", "#5C82B0", "#2B4A73", "#1A2F4B", "#FFFFFF", 6};
const SkinPalette XFactor{"#1C1C1E", "#E8E8E8", "#3A3A3E", "#FFFFFF", "#4A4A50", "#111113", "#EDEDED",
                          "#C62828", "#FFFFFF", "#C62828", "#2A2A2E", "#151517", "#F2F2F2", 2};
const SkinPalette ProgressiveBlue{"#E3ECF7", "#0F2440", "#1E5AA8", "#FFFFFF", "#2A68B8", "#FFFFFF", "#0F2440",
                                  "#1E5AA8", "#FFFFFF", "#163F78", "#2D6CC0", "#1B4F92", "#FFFFFF", 4};
const SkinPalette Sky{"#E6F5FC", "#0E3148", "#BFE6F7", "#0E3148", "#A8DCF2", "#FFFFFF", "#0E3148",
                      "#0C6E9E", "#FFFFFF", "#6BB7DA", "#F4FBFE", "#BFE3F3", "#0E3148", 12};
const SkinPalette Ampix{"#2B2520", "#F1E6D8", "#5A4632", "#FFF4E6", "#6B543C", "#1E1A16", "#F1E6D8",
                        "#E0913A", "#1A1209", "#D08A3A", "#4A3A2A", "#2B2118", "#F6E9D8", 3};
const SkinPalette Ampix2{"#F4EBDD", "#3A2A18", "#E6C9A0", "#2E1E0C", "#DDBB8C", "#FFFBF4", "#3A2A18",
                         "#8A5A1E", "#FFFFFF", "#B3834A", "#FBF3E6", "#E2CFAF", "#3A2A18", 3};
const SkinPalette Chrome{"#D9DCE0", "#1C1F23", "#C3C8CE", "#15181B", "#B3B9C0", "#F6F7F8", "#1C1F23",
                         "#4E5A66", "#FFFFFF", "#7E868F", "#F0F2F4", "#B9BFC6", "#1C1F23", 5};
const SkinPalette Sport{"#FFF7D6", "#1A1A1A", "#FFC400", "#111111", "#FFD33D", "#FFFFFF", "#111111",
                        "#111111", "#FFC400", "#111111", "#1A1A1A", "#333333", "#FFC400", 0};
const SkinPalette Cloud{"#EEF0F7", "#2A2F45", "#D7DCEE", "#2A2F45", "#C7CDE6", "#FFFFFF", "#2A2F45",
                        "#5B63A8", "#FFFFFF", "#A3AACB", "#FFFFFF", "#DADFF0", "#2A2F45", 9};
const SkinPalette Exclusive{"#241A2E", "#EDE3F5", "#4B2F63", "#FFF3D0", "#5A3A76", "#1A1222", "#F0E8F7",
                            "#C9A24A", "#1A1222", "#C9A24A", "#3A2550", "#22152F", "#E8D08A", 4};

// An unparseable hex string gives a default-constructed Rgb rather than failing.
Rgb rgb(const char *hex) { return rgb_from_hex(hex).value_or(Rgb{}); }
QColor qcolour(Rgb c) { return QColor(c.r, c.g, c.b); }
QString hex(Rgb c) { return QString::fromStdString(rgb_hex(c)); }

// The template's names and their colours for one palette.
QHash<QString, QString> sheet_values(const SkinPalette &p)
{
    // The bar's text sits on a gradient: its disabled colour is worked out against the nearer end.
    const Rgb bar =
        contrast_ratio(rgb(p.bar_text), rgb(p.bar_top)) < contrast_ratio(rgb(p.bar_text), rgb(p.bar_bottom))
            ? rgb(p.bar_top)
            : rgb(p.bar_bottom);
    // Each *_disabled text is computed against its own background. For the bar text, that
    // background is whichever gradient end gives the bar text less contrast, as chosen above.
    // edit_radius caps the radius at 4: Sky's 12 gives 4, while Sport's 0 stays 0.
    return {
        {"window", p.window},
        {"text", p.text},
        {"text_disabled", hex(disabled_text_colour(rgb(p.text), rgb(p.window)))},
        {"button", p.button},
        {"button_text", p.button_text},
        {"button_text_disabled", hex(disabled_text_colour(rgb(p.button_text), rgb(p.button)))},
        {"button_hover", p.button_hover},
        {"base", p.base},
        {"base_text", p.base_text},
        {"base_text_disabled", hex(disabled_text_colour(rgb(p.base_text), rgb(p.base)))},
        {"highlight", p.highlight},
        {"highlight_text", p.highlight_text},
        {"border", p.border},
        {"bar_top", p.bar_top},
        {"bar_bottom", p.bar_bottom},
        {"bar_text", p.bar_text},
        {"bar_text_disabled", hex(disabled_text_colour(rgb(p.bar_text), bar))},
        {"scroll_handle", hex(mark_colour(rgb(p.border), rgb(p.window)))},
        // The seek slider: a groove that reads on the window, a handle in the text's colour.
        {"slider_groove", hex(mark_colour(rgb(p.border), rgb(p.window)))},
        {"slider_handle", p.text},
        {"radius", QString::number(p.radius)},
        {"edit_radius", QString::number(std::min(p.radius, 4))},
    };
}

// Reads the template from the program's resources. A file that cannot be opened gives an empty
// text, which makes every sheet empty, so apply_skin refuses every skin.
QString sheet_template()
{
    ensure_program_resources();
    QFile file(QStringLiteral(":/skins/skin.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The slot and palette of the last successful apply_skin; null and a default palette until then.
const SkinSlot *applied = nullptr;
QPalette appliedPalette;

}  // namespace

// The table's order is the list order in the picker and gives the row numbers LoadSkin returns;
// the null row ends it for every loop that walks it.
const SkinSlot SkinNameTable[] = {
    {"Morden", &Morden},
    {"Green Morph", &GreenMorph},
    {"WinAqua", &WinAqua},
    {"Blue Morph", &BlueMorph},
    {"X Factor", &XFactor},
    {"Progressive Blue", &ProgressiveBlue},
    {"Sky", &Sky},
    {"Ampix", &Ampix},
    {"Ampix #2", &Ampix2},
    {"Chrome", &Chrome},
    {"Sport", &Sport},
    {"Cloud", &Cloud},
    {"Exclusive", &Exclusive},
    {nullptr, nullptr},
};

QString skin_style_sheet(const SkinSlot &slot)
{
    if (slot.palette == nullptr)
        return QString();
    // The template is read once per process, so a failed read stays failed.
    static const QString text = sheet_template();
    const QHash<QString, QString> values = sheet_values(*slot.palette);
    QString sheet;
    sheet.reserve(text.size());
    qsizetype at = 0;
    // Each {{name}} is replaced by that name's value, and an unknown name by nothing. Text after a
    // {{ with no closing }} is copied as it stands. With radius 3, "r: {{radius}}px" becomes "r:
    // 3px".
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1String("}}"), open);
        if (close < 0) {
            sheet += QStringView(text).mid(at);
            break;
        }
        sheet += QStringView(text).mid(at, open - at);
        sheet += values.value(text.mid(open + 2, close - open - 2));
        at = close + 2;
    }
    return sheet;
}

QPalette skin_qpalette(const SkinSlot &slot)
{
    QPalette pal;
    if (slot.palette == nullptr)
        return pal;
    const SkinPalette &p = *slot.palette;
    const QHash<QString, QString> v = sheet_values(p);
    // Active and Inactive share the enabled colour, so a window out of focus looks the same; only
    // Disabled takes the second colour.
    auto set = [&pal](QPalette::ColorRole role, const QString &enabled, const QString &disabled) {
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            pal.setColor(g, role, QColor(enabled));
        pal.setColor(QPalette::Disabled, role, QColor(disabled));
    };
    set(QPalette::Window, p.window, p.window);
    set(QPalette::WindowText, p.text, v["text_disabled"]);
    set(QPalette::Button, p.button, p.button);
    set(QPalette::ButtonText, p.button_text, v["button_text_disabled"]);
    set(QPalette::Base, p.base, p.base);
    set(QPalette::AlternateBase, p.base, p.base);
    set(QPalette::Text, p.base_text, v["base_text_disabled"]);
    set(QPalette::Highlight, p.highlight, p.highlight);
    set(QPalette::HighlightedText, p.highlight_text, p.highlight_text);
    set(QPalette::ToolTipBase, p.base, p.base);
    set(QPalette::ToolTipText, p.base_text, p.base_text);
    set(QPalette::PlaceholderText, v["base_text_disabled"], v["base_text_disabled"]);
    // Mid carries the mark colour, the same one the sheet uses for the scroll handle and slider
    // groove.
    const QString mark = hex(mark_colour(rgb(p.border), rgb(p.window)));
    set(QPalette::Mid, mark, mark);
    return pal;
}

QColor skin_glyph_colour(const SkinPalette &p) { return qcolour(glyph_colour(rgb(p.button))); }

QColor skin_disabled_glyph_colour(const SkinPalette &p)
{
    return qcolour(disabled_text_colour(glyph_colour(rgb(p.button)), rgb(p.button)));
}

QColor skin_mark_colour(const SkinPalette &p) { return qcolour(mark_colour(rgb(p.border), rgb(p.window))); }

const SkinSlot *current_skin() { return applied; }

const QPalette &current_skin_palette() { return appliedPalette; }

bool apply_skin(const SkinSlot &slot)
{
    const QString sheet = skin_style_sheet(slot);
    // A slot without a palette, or an empty template, gives an empty sheet: nothing is changed and
    // false comes back.
    if (sheet.isEmpty())
        return false;
    // The slot is remembered by address, so it must outlive its use as current_skin; the table's
    // rows do.
    applied = &slot;
    appliedPalette = skin_qpalette(slot);
    if (slot.palette != nullptr) {
        const LookColours look{appliedPalette, skin_mark_colour(*slot.palette),
                               skin_glyph_colour(*slot.palette), skin_disabled_glyph_colour(*slot.palette)};
        set_look_colours(&look);
    } else {
        set_look_colours(nullptr);
    }
    // After the look colours are set, the program style, palette and style sheet go onto the whole
    // application, so already open windows follow as well.
    install_program_style();
    QApplication::setPalette(appliedPalette);
    qApp->setStyleSheet(sheet);
    return true;
}

quint64 skin_tick_count()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds and the nanosecond part are both brought to milliseconds: 5 s and 250000000 ns
    // give 5250.
    return quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u;
}

int LoadSkin(SettingsStore &settings, quint64 tick)
{
    // Without a stored choice, two starts in three get "Morden" and one "Green Morph".
    int row = tick % 3 == 1 ? 1 : 0;
    // A stored name matches a row in any letter case, and no match keeps the tick's row. For
    // example, tick 7 gives 7 % 3 = 1, Green Morph, while a stored "sky" gives row 6.
    if (const std::optional<QString> stored = settings.read(skinNameKey)) {
        const QString &name = *stored;
        for (int i = 0; SkinNameTable[i].name != nullptr; ++i)
            if (name.compare(QLatin1String(SkinNameTable[i].name), Qt::CaseInsensitive) == 0) {
                row = i;
                break;
            }
    }
    // The chosen name is written back in the table's spelling, so "sky" is stored as "Sky"; the
    // results of both calls are ignored.
    apply_skin(SkinNameTable[row]);
    SaveSkinName(settings, QString::fromLatin1(SkinNameTable[row].name));
    return row;
}

void SaveSkinName(SettingsStore &settings, const QString &name) { settings.write(skinNameKey, name); }
