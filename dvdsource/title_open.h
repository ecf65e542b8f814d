#pragma once
// Opening one title of a DVD title set for decoding, the way the clip editor opens a job's IFO:
// the VOB parts beside the IFO, the job's audio track and subtitle turned into stream choices,
// video and audio decoded, the title's duration and first sector noted. The benchmarks, the
// conversion tests and the clip editor all go through here.

#include <string>
#include <vector>

#include "dvdsource/disc/ifo.h"
#include "dvdsource/settings.h"

// Holds the part names that `SourceSettings::part_paths` points into while a session reads them:
// keep it alive (and unmoved) as long as the record's part list is used.
struct TitleParts {
    std::vector<std::string> paths;
};

// Points the record's audio_stream/audio_coding/subpic_stream at the title's `audio_track` and
// `subtitle` (stream 0, no coding and no subpicture when they name nothing of the title).
void title_choose_streams(const TitleTable *table, SourceSettings *s);

// With the title table already read from s->source_path (ifo_open_titles): finds the VOB parts
// (numbered from 0 with first_part_zero), chooses the streams, opens the session in video-and-
// audio mode with the record's target_rate_index and other settings, and writes the title's
// duration and first sector into the record. No seek is made. No VOB part: the box "No
// corresponding vob file found." (shown once) and 0 without opening. Returns the open's result.
int dvdsrc_open_title_parts(const TitleTable *table, SourceSettings *s, TitleParts *parts);
// The same open over files named by the caller in parts->paths (a VOB file opened by itself, whose
// title the file scan made); at most 20 are used.
int dvdsrc_open_title_files(const TitleTable *table, SourceSettings *s, TitleParts *parts);

// Reads the IFO at `ifo_path` (into s->source_path and the module title table) and opens the title
// as above. 0 when the IFO does not read, the title does not exist or the session does not open.
int dvdsrc_open_title(const char *ifo_path, SourceSettings *s, TitleParts *parts);
