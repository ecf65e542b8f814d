/*
 * Opens one DVD title for decoding in three chained steps. dvdsrc_open_title reads the IFO's title
 * table. dvdsrc_open_title_parts finds the VOB parts beside the IFO. dvdsrc_open_title_files caps
 * the list, points the record at it, picks the streams and opens the session. TitleParts owns the
 * strings the record points into, so the list and the record are always cleared together. One
 * bounds-checked table lookup serves both the stream choice and the title's duration and first
 * sector.
 */
#include "dvdsource/title_open.h"

#include <cstdio>
#include <cstring>

#include "common/host.h"
#include "dvdsource/session.h"
#include "platform/discnames.h"

namespace {

// Gives null both for a missing table and for an index outside 0..count-1, so callers treat both
// alike.
const DvdTitle *title_of(const TitleTable *table, int index)
{
    if (!table || index < 0 || index >= table->count)
        return nullptr;
    return &table->titles[index];
}

void clear_parts(SourceSettings *s, TitleParts *parts)
{
    parts->paths.clear();
    source_settings_clear_parts(s);
}

}  // namespace

// The defaults are set before the lookup, so an unknown title still leaves stream 0, no coding and
// no subpicture.
void title_choose_streams(const TitleTable *table, SourceSettings *s)
{
    s->audio_stream = 0;
    s->subpic_stream = -1;
    s->audio_coding = -1;
    const DvdTitle *t = title_of(table, s->title_index);
    if (!t)
        return;
    if (s->audio_track >= 0 && s->audio_track < t->audio_count) {
        s->audio_coding = t->audio_codings[s->audio_track];
        s->audio_stream = static_cast<int8_t>(t->audio_streams[s->audio_track]);
    }
    // subtitle counts from 1: a subtitle of 1 takes subpic_streams[0], and 0 keeps the subpicture
    // off.
    if (s->subtitle >= 1 && s->subtitle <= t->subpic_count)
        s->subpic_stream = static_cast<int8_t>(t->subpic_streams[s->subtitle - 1]);
}

int dvdsrc_open_title_parts(const TitleTable *table, SourceSettings *s, TitleParts *parts)
{
    clear_parts(s, parts);
    // The IFO's sector count lets the part search choose between VOB files that share a name in
    // different case.
    parts->paths = disc_title_set_parts(s->source_path, s->first_part_zero != 0, 20,
                                        ifo_title_vobs_sectors(s->source_path));
    if (parts->paths.empty()) {
        ui_show_error_once("No corresponding vob file found.");
        return 0;
    }
    return dvdsrc_open_title_files(table, s, parts);
}

int dvdsrc_open_title_files(const TitleTable *table, SourceSettings *s, TitleParts *parts)
{
    // Names beyond what the record can point at are dropped, so that the kept list and the record
    // agree.
    if (parts->paths.size() > sizeof s->part_paths / sizeof s->part_paths[0])
        parts->paths.resize(sizeof s->part_paths / sizeof s->part_paths[0]);
    source_settings_point_parts(s, parts->paths);

    title_choose_streams(table, s);
    dvdsrc_set_stream_mode(STREAM_VIDEO_AUDIO);
    const int loaded = dvdsrc_open(s);
    // The duration and first sector are written after the open, whatever the open returned.
    if (const DvdTitle *t = title_of(table, s->title_index)) {
        s->duration = t->duration;
        if (t->cell_count > 0 && t->cells)
            s->current_sector = t->cells[0].first_sector;
    }
    return loaded;
}

int dvdsrc_open_title(const char *ifo_path, SourceSettings *s, TitleParts *parts)
{
    // This is skipped when the caller passes s->source_path itself, because snprintf from a buffer
    // into itself would overlap.
    if (ifo_path != s->source_path)
        std::snprintf(s->source_path, sizeof s->source_path, "%s", ifo_path);
    const TitleTable *table = ifo_open_titles(s->source_path);
    if (!title_of(table, s->title_index)) {
        clear_parts(s, parts);
        return 0;
    }
    return dvdsrc_open_title_parts(table, s, parts);
}
