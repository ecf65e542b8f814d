/*
 * Turns PSP pictures and thumbnail files into Qt images, and writes new thumbnails. A grabbed
 * picture's packed RGB bytes are wrapped in place and then converted to RGB32. Loaded thumbnails
 * are scaled to exactly the size asked for. Writing grabs the video's first frame, encodes it to
 * JPEG in memory and hands the bytes to the checked file writer.
 */
#include "app/psp_thumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "convert/psp/psp_files.h"
#include "platform/filecopy.h"

QImage psp_picture_image(const PspPicture &picture)
{
    if (picture.empty())
        return {};
    // The stride of width * 3 reads the bytes as rows of three-byte pixels with no padding; for
    // example, 64 wide gives 192 bytes a row.
    const QImage rgb(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                     QImage::Format_RGB888);
    return rgb.convertToFormat(QImage::Format_RGB32);  // a deep copy: the picture's bytes stay its own
}

QImage psp_load_thumbnail(const std::string &video, int width, int height)
{
    const std::string path = psp_find_thumbnail(video);
    if (path.empty())
        return {};
    QImageReader reader(QString::fromStdString(path), "jpeg");
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

bool psp_write_thumbnail(const std::string &video, const std::string &thumbnail, int width, int height,
                         int *length)
{
    const QImage image = psp_picture_image(psp_grab_first_frame(width, height, video, length));
    if (image.isNull())
        return false;
    // Encoded in memory first, so that the file itself is written with every write checked.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (!writer.write(image))
        return false;
    const std::string target = thumbnail.empty() ? psp_thumbnail_name(video) : thumbnail;
    return write_file_checked(target, bytes.constData(), static_cast<size_t>(bytes.size()), true);
}
