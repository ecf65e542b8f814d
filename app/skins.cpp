#include "app/skins.h"

#include <QApplication>
#include <QFile>
#include <ctime>

#include "app/program_look.h"
#include "app/settings_store.h"

namespace {
const QString skinNameKey = QStringLiteral("SkinName");
}

const SkinSlot SkinNameTable[] = {
    {"Morden", ":/skins/Modern.qss"},        {"Green Morph", ":/skins/GreenMorph.qss"},
    {"WinAqua", ":/skins/WinAqua.qss"},      {"Blue Morph", ":/skins/BlueMorph.qss"},
    {"X Factor", ":/skins/XFactor2.qss"},    {"Progressive Blue", ":/skins/Progressive_Blue.qss"},
    {"Sky", ":/skins/skyfi2.qss"},           {"Ampix", ":/skins/Ampix3.qss"},
    {"Ampix #2", ":/skins/Ampix.qss"},       {"Chrome", ":/skins/chrome.qss"},
    {"Sport", ":/skins/Sport2.qss"},         {"Cloud", ":/skins/Clouds.qss"},
    {"Exclusive", ":/skins/Exclusive2.qss"}, {nullptr, nullptr},
};

bool apply_skin(const SkinSlot &slot)
{
    if (slot.sheet == nullptr)
        return false;
    ensure_program_resources();
    QFile file(QString::fromLatin1(slot.sheet));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

quint64 skin_tick_count()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u;
}

int LoadSkin(SettingsStore &settings, quint64 tick)
{
    // Without a stored choice, two starts in three get "Morden" and one "Green Morph".
    int row = tick % 3 == 1 ? 1 : 0;
    if (const std::optional<QString> stored = settings.read(skinNameKey)) {
        const QString &name = *stored;
        for (int i = 0; SkinNameTable[i].name != nullptr; ++i)
            if (name.compare(QLatin1String(SkinNameTable[i].name), Qt::CaseInsensitive) == 0) {
                row = i;
                break;
            }
    }
    apply_skin(SkinNameTable[row]);
    SaveSkinName(settings, QString::fromLatin1(SkinNameTable[row].name));
    return row;
}

void SaveSkinName(SettingsStore &settings, const QString &name) { settings.write(skinNameKey, name); }
