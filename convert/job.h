#pragma once
// A job: one source in the main window's list with everything needed to convert it, and the texts
// its list row shows.

#include <string>

#include "common/array.h"
#include "common/clip.h"
#include "convert/convopt.h"
#include "dvdsource/title_table.h"
#include "dvdsource/settings.h"

// Finish writes a pair of numbers for the chosen VCD or SVCD output type into the job's block
// (typePresetWord, typePresetReal); nothing in this program reads them.
struct OutputTypePreset {
    int32_t word;
    double real;
};
constexpr OutputTypePreset kVcdTypePreset{20, 1.4}, kSvcdTypePreset{112, 5.6};

// The output choices of the wizard's older pages and of the preview. The block lives only in
// memory (job, templates, the clip editor's copy), never in a file or the settings. The fields
// named layoutOnly... hold what the defaults set and copies keep; nothing reads them, they only
// keep the older block's layout.
struct OutputSettings {
    char outputName[256];
    int32_t outputType;  // 0 VCD, 1 SVCD, 2 AVI
    int32_t videoKbps;
    int32_t maxKbps;
    int32_t audioKbpsChoice;  // 1-based position in the audio bit-rate list (11 = "224")
    int32_t quality;
    int32_t layoutOnly0;
    int32_t videoWidth, videoHeight;
    int32_t aspectMode;
    int32_t layoutOnly1;
    int32_t scalerType;
    int32_t previewInterval;
    int32_t layoutOnly2[4];
    int32_t typePresetWord;
    double typePresetReal;
    int32_t layoutOnly3[2];
    int32_t videoEnabled;
    int32_t aviAudioChoice;
    int32_t layoutOnly4[2];
    char aviCodecName[128];
    int32_t aviCodecInfo[4];
    int32_t splitSizeMb;
    int32_t splitMode;
    int32_t fillBars;
    int32_t cropDirect;
    int32_t layoutOnly5;
    double cropLeft, cropTop, cropBottom, cropRight;
    int32_t layoutOnly6[2];
    int32_t secondPass;
    float layoutOnly7;
};

void output_settings_defaults(OutputSettings *s);
void output_settings_codec_defaults(OutputSettings *s);

struct _VOB_INFO {
    OutputSettings outputSettings;
    ConvertOptions options;
    SourceSettings sourceSettings;
    TitleTable titleTable;
    uint8_t isVobFile;
    char sourcePath[260];
    void *listItem;
    int32_t reserved[5];
    _Array<_CLIP_INFO> *clips;
};

// A new job from the main window's two templates; the options start from their defaults, with the
// picture size 720x480 and the bit rates of the output template. The copied source settings start
// with an empty part list (a part list is never owned by a copy). The audio rate is the one the
// template's list position names (224 kbit/s by default), so a job whose profile leaves the audio
// rate alone ("MPEG-2 Video Format") starts with a rate a user would pick.
_VOB_INFO *job_create(const OutputSettings &output_template, const SourceSettings &source_template);
// Releases a job as deleting its row does: clip list, options, title table, then the record.
void job_release(_VOB_INFO *job);
// Jobs made and not yet released (tests check that windows release theirs).
int job_live_count();

// The default output file name of a source (extension with its dot). A source on a mounted optical
// disc gets default_folder, since the disc is read-only; any other next to the source.
std::string default_output_name(const std::string &source_path, const std::string &extension,
                                const std::string &default_folder);

// The texts of a job's list row.
struct JobRowTexts {
    std::string caption;      // "DVD File name"
    std::string target;       // "Target"
    std::string duration;     // "Duration"
    std::string destination;  // "Destination File name"
    // The row's tooltip: the whole source and output paths, which the columns cut to names.
    std::string tooltip;
};
JobRowTexts job_row_texts(const _VOB_INFO &job);
// "N/A" for 0, else hh:mm:ss of the whole seconds.
std::string job_duration_text(double seconds);
