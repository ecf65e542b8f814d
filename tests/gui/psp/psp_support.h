#pragma once
// What the PSP dialog's tests share: a QApplication, temporary folders, a volume provider that
// pretends a folder is a plugged-in PSP, and the made videos.

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/volumes.h"
#include "support/psp_videos.h"

namespace psptest {

namespace fs = std::filesystem;

inline QApplication &application()
{
    static int argc = 1;
    static char name[] = "quondrel";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

using testfx::TempDir;

inline QString qpath(const TempDir &dir) { return QString::fromStdString(dir.path()); }

class FakeVolumes final : public VolumeProvider
{
public:
    std::vector<RemovableVolume> removable_volumes() override { return list; }
    void change(std::vector<RemovableVolume> volumes)
    {
        list = std::move(volumes);
        notify_changed();
    }
    std::vector<RemovableVolume> list;
};

inline RemovableVolume psp_volume(const std::string &mount) { return {mount, "/dev/sdc", "SONY", "PSP"}; }
inline RemovableVolume stick_volume(const std::string &mount)
{
    return {mount, "/dev/sdb", "Generic", "Flash Disk"};
}

inline std::string video(const pspfx::VideoRecipe &r) { return pspfx::make_video(PSP_VIDEO_DIR, r); }

inline void copy_in(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A solid-colour JPEG, as a ".thm" is.
inline void write_jpeg(const std::string &path, QColor colour, int w = 160, int h = 120)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path), "jpeg");
}

// Packed RGB24 bytes of an image.
inline std::vector<uint8_t> rgb_bytes(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::vector<uint8_t> out;
    for (int y = 0; y < rgb.height(); ++y)
        out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return out;
}

}  // namespace psptest
