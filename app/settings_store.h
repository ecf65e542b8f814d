#pragma once
// The program's settings kept between runs, under QSettings("QUONWELL", "DOZIDORIZUDU"): the values
// `outputing_path` and `SkinName`. Tests send every store to an INI file of their own.

#include <QString>
#include <memory>
#include <optional>

class QSettings;

class SettingsStore
{
public:
    SettingsStore();
    ~SettingsStore();

    // The stored text, or nothing when the value is missing. Texts longer than 1024 bytes (in
    // UTF-8) are not taken, as the folder buffer holds no more.
    std::optional<QString> read(const QString &name) const;
    // Stores the text; false when it could not be written.
    bool write(const QString &name, const QString &value);

    // Every store made afterwards uses this INI file; an empty path goes back to the user's
    // settings.
    static void use_ini_file(const QString &path);

private:
    std::unique_ptr<QSettings> settings_;
};
