#pragma once
// One clip of a title: the part of it that is converted.

#include <cstdint>

struct _CLIP_INFO {
    int32_t startPosition;  // title-relative sector of the clip's start
    int32_t endPosition;    // title-relative sector of its end
    uint32_t startSecond;   // whole seconds from the title start
    uint32_t endSecond;
    uint8_t checked;  // 1 = converted
    char label[100];  // shown in the clip list
    // Where the clip starts and ends to the picture, in seconds from the title start, when that is
    // not its whole seconds (a chapter's cell, which the whole seconds above round outward); -1:
    // the whole seconds are the clip's bounds.
    double startTime = -1.0;
    double endTime = -1.0;
};
