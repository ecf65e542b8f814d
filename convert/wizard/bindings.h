#pragma once
// The bindings of the wizard's controls: each says how one control shows its value from the record
// (or the job) and writes it back, with the value rule and the message of a refusal. The control
// descriptions (controls.cpp) give each control its binding, so that a control's name is written
// once, there.

#include <optional>
#include <string>

#include "convert/convopt.h"
#include "convert/job.h"
#include "convert/wizard/controls.h"

struct WizardBindings {
    using O = ConvertOptions;

    // ---- The option tabs: the record ----
    // A text field; an empty text stands for none when empty_is_none.
    static ControlBinding text(std::optional<std::string> O::*field, bool empty_is_none);
    // A check box guarding a text; keep_text_when_none leaves the edit's text when the record has none.
    static ControlBinding guarded_text(std::optional<std::string> O::*field, bool keep_text_when_none);
    // A spin edit showing field / scale (whole units) and writing the value's integer part x scale.
    static ControlBinding whole(int O::*field, int scale = 1);
    static ControlBinding real(float O::*field);
    static ControlBinding flag(int O::*field);
    // A spin edit under its check box: the value's integer part x scale, or `off` when unchecked.
    static ControlBinding guarded_whole(int O::*field, int off, int scale = 1);
    // As guarded_whole, the value scaled before its integer part is taken (kByte to bytes).
    static ControlBinding guarded_scaled(int O::*field, int scale);
    // A real under its check box, `off` when unchecked; refused outside lo..hi unless lo > hi.
    static ControlBinding guarded_real(float O::*field, float off, double lo, double hi, const char *message);
    static ControlBinding ranged(int O::*field, int lo, int hi, const char *message);
    // A macroblock quantiser scale: the value x 118, refused outside 1..32767.
    static ControlBinding macroblock_scale(int O::*field, const char *message);
    static ControlBinding quantiser_scale();
    static ControlBinding b_frames();
    static ControlBinding pass();
    static ControlBinding aspect();
    static ControlBinding kbit_rate(int O::*field, const char *message);
    static ControlBinding sample_rate();
    static ControlBinding channels();
    static ControlBinding frame_rate();
    static ControlBinding frame_size();
    static ControlBinding bands(bool pad);
    static ControlBinding pad_colour();
    static ControlBinding pixel_format();
    static ControlBinding me_method();
    static ControlBinding encoder(int O::*codec_id, std::string O::*encoder_name);
    static ControlBinding muxer();
    static ControlBinding target();
    static ControlBinding profile();
    static ControlBinding output_file();
    static ControlBinding goto_folder();
    static ControlBinding timestamp();
    // The check boxes and value pairs that stand for named codec options.
    static ControlBinding named_flag(const char *option);
    static ControlBinding named_value(const char *option, bool real);

    // ---- The source page and the never-shown pages: the job ----
    static ControlBinding segment();
    // A list position; a list showing nothing leaves the field.
    static ControlBinding source_position(int32_t SourceSettings::*field);
    static ControlBinding source_flag(int32_t SourceSettings::*field);
    static ControlBinding source_choice(int32_t SourceSettings::*field, int value);
    static ControlBinding audio_gain();
    static ControlBinding output_choice(int value);
    // A list position + offset; -1 (nothing shown) leaves the field unless always.
    static ControlBinding output_position(int32_t OutputSettings::*field, int offset, bool always);
    static ControlBinding output_whole(int32_t OutputSettings::*field);
    static ControlBinding output_flag(int32_t OutputSettings::*field);
    static ControlBinding avi_audio();
    static ControlBinding video_enabled();
    static ControlBinding second_pass();
    static ControlBinding output_name();
    static ControlBinding split_mode();
    static ControlBinding split_size();
    // A list emptied when the dialog is made.
    static ControlBinding cleared();
    // A control whose event runs one of the wizard's steps and that holds nothing.
    static ControlBinding step(void (OutputWizard::*step)());
};
