#include "common/lang.h"

// Interim table until the language tree parses the compiled-in resource.
const char *lang_message(int number)
{
    static const char *const texts[] = {
        "Unknown Error", "Frames Buffer Overflow", "Detect unknown audio track",
        "Audio format not supported", "Can't initialize MPEG2 decoder",
        "Ocurred error while reading DVD video", "Ocurred error while seeking DVD video",
        "Scanning vob file", "Scanning", "Cannot found sequence header.", "",
        "Ocurred error while writing file", "No enough memory to allocate for reading.",
        "Can't read", "", "Failed to open IFO", "", "Width or Height can be zero."};
    if (number < 0 || number >= static_cast<int>(sizeof texts / sizeof texts[0]))
        return "";
    return texts[number];
}

const char *ui_error_caption() { return "Quondrel Error"; }
