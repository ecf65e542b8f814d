#pragma once
// The program's looks: thirteen built-in Qt style sheets, each under the name the user chooses
// it by. A sheet is applied to the whole application, so every window, open or opened later,
// follows it. The chosen name is kept in the settings value "SkinName".

#include <QString>
#include <QtGlobal>

class SettingsStore;

// One row of the skin table: the display name and the built-in sheet (a resource path; null for
// a slot that has no sheet). The table ends with a row whose name is null.
struct SkinSlot {
    const char *name;
    const char *sheet;
};

extern const SkinSlot SkinNameTable[];

// Applies the slot's sheet to the application; false (and nothing changed) when the slot has no
// sheet or it cannot be read.
bool apply_skin(const SkinSlot &slot);

// Milliseconds since the system started: the start-up skin is picked by it when none is stored.
quint64 skin_tick_count();

// Chooses the start-up skin (the stored "SkinName" when it names a skin in any letter case, else
// by the tick count), applies it and writes its name back in the table's spelling. Returns the
// row chosen.
int LoadSkin(SettingsStore &settings, quint64 tick = skin_tick_count());

void SaveSkinName(SettingsStore &settings, const QString &name);
