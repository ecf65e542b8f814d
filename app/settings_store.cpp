/*
 * Wraps a QSettings that reads and writes text values. Each store goes to the INI path set last,
 * or to the user's settings when that path is empty; the path is read once, when the store is
 * made.
 */
#include "app/settings_store.h"

#include <QSettings>

namespace {
QString &ini_path()
{
    static QString path;
    return path;
}
constexpr qsizetype MaxValueBytes = 1024;
}  // namespace

SettingsStore::SettingsStore()
    : settings_(ini_path().isEmpty()
                    ? std::make_unique<QSettings>(QStringLiteral("QUONWELL"), QStringLiteral("DOZIDORIZUDU"))
                    : std::make_unique<QSettings>(ini_path(), QSettings::IniFormat))
{}

SettingsStore::~SettingsStore() = default;

std::optional<QString> SettingsStore::read(const QString &name) const
{
    const QVariant v = settings_->value(name);
    if (!v.isValid())
        return std::nullopt;
    const QString text = v.toString();
    // A value of 1024 UTF-8 bytes or more reads as missing: 1023 bytes comes back, 1024 does not.
    if (text.toUtf8().size() >= MaxValueBytes)
        return std::nullopt;
    return text;
}

bool SettingsStore::write(const QString &name, const QString &value)
{
    settings_->setValue(name, value);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

void SettingsStore::use_ini_file(const QString &path) { ini_path() = path; }
