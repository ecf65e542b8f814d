#pragma once
// The PSP's ".thm" thumbnails are JPEG pictures whatever their extension; they are read and written
// through Qt's JPEG plug-in, with the format named.

#include <QImage>
#include <QString>
#include <string>

#include "convert/psp/psp_video.h"

// The picture as an image (RGB32); null for an empty picture.
QImage psp_picture_image(const PspPicture &picture);

// The ".thm" beside the video, stretched to width x height; null when there is none or it cannot
// be read.
QImage psp_load_thumbnail(const std::string &video, int width, int height);

// Writes the video's first key picture at width x height as a JPEG file `thumbnail` (the video's
// ".thm" name when empty). False, with no file left, when there is no picture or it cannot be written.
bool psp_write_thumbnail(const std::string &video, const std::string &thumbnail, int width, int height,
                         int *length);
