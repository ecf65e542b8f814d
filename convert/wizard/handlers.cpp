// The bindings of the wizard's controls and the dispatch of their events. Each option control
// reads its state, applies its value rule to the working copy and refuses a bad value with an
// "ERROR" box, giving the focus back to the control. Every commit asks GetEditedOptions first and
// changes nothing while the controls are loaded; a check box still sets its pair's enabled state.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include "convert/wizard/bindings.h"
#include "convert/wizard/numbers.h"
#include "convert/wizard/wizard.h"
#include "common/host.h"

namespace {

using namespace wizard_numbers;
using B = WizardBindings;
using O = ConvertOptions;

// Formats one double into a 1024-byte buffer, which snprintf truncates if the output is longer;
// with "%.2f", 1.7777 gives "1.78".
std::string printf_text(const char *fmt, double v)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string int_text(const char *fmt, int v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Bands are written as "left;top;right;bottom" with semicolons, e.g. 8, 0, 8, 0 gives "8;0;8;0";
// this is the same order bands() parses them back.
std::string bands_text(int a, int b, int c, int d)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d;%d;%d;%d", a, b, c, d);
    return buf;
}

// Shows only the local time of day of a timestamp and drops its date; both a zero timestamp and a
// failed localtime_r give "00:00:00".
std::string time_text(int64_t timestamp)
{
    if (timestamp == 0)
        return "00:00:00";
    const time_t t = static_cast<time_t>(timestamp);
    struct tm tm {
    };
    if (!localtime_r(&t, &tm))
        return "00:00:00";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// An item's text, or its text before " (", stands for the item's count: "5.1 (5.1)" is six
// channels, not the five its leading number would give. Any other text gives its leading integer.
int channel_count(const ControlState &list)
{
    // When an item has no " (", find returns npos and substr keeps the whole text, so both checks
    // compare against the full item text.
    for (const WizardItem &item : list.items)
        if (list.text == item.text || list.text == item.text.substr(0, item.text.find(" (")))
            return static_cast<int>(item.num);
    // No item matches, so a typed count such as "3" is read as the number 3.
    return clamp32(leading_integer(list.text));
}

// The first item whose `matches` holds, selected; -1 when none.
template <class Match>
int select_first(WizardView &v, const std::string &list, Match matches)
{
    // Clearing first means a search that finds nothing leaves the list unselected, not on its
    // previous pick; callers use the returned index to tell the two cases apart.
    v.select(list, -1);
    const std::vector<WizardItem> &items = v.at(list).items;
    for (size_t i = 0; i < items.size(); ++i)
        if (matches(items[i])) {
            v.select(list, static_cast<int>(i));
            return static_cast<int>(i);
        }
    return -1;
}

// Of a radio group, only the first checked box writes its value (the dialog keeps one checked).
bool first_checked(WizardView &v, const ControlDef &radio)
{
    // The descriptions are walked in layout order. Any radio box before this one with the same
    // parent that is checked stops the walk with false. With boxes A and B in one group both
    // checked, only A's commit writes its value.
    for (const ControlDef &d : wizard_control_defs()) {
        if (&d == &radio)
            return v.checked(d.name);
        if (d.kind == ControlKind::Radio && std::strcmp(d.parent, radio.parent) == 0 && v.checked(d.name))
            return false;
    }
    return false;
}

}  // namespace

// ---- Events ----

const ControlAction *OutputWizard::event_action(const std::string &name, const ControlDef **control) const
{
    // A check box that guards a control enables it, then runs the control's commit.
    static const ControlAction pair_action = [](OutputWizard &w, const ControlDef &box) {
        // The guarded control is enabled or disabled first, then its own commit runs, so
        // unchecking a box writes the guarded field's off value straight away.
        w.pair_enable(box.name);
        if (const ControlDef *pair = wizard_control_def(box.pair); pair && pair->bind.commit)
            pair->bind.commit(w, *pair);
    };
    const ControlDef *d = wizard_control_def(name);
    // The button inside an edit raises the edit's name followed by "Button".
    const std::string button = "Button";
    // Only a name that matches no control is tried as a button: "XButton" is looked up as "X", and
    // it yields X's event only when X is an edit with a button and has an event.
    if (!d && name.size() > button.size() &&
        name.compare(name.size() - button.size(), button.size(), button) == 0) {
        d = wizard_control_def(name.substr(0, name.size() - button.size()));
        if (!d || d->kind != ControlKind::ButtonEdit || !d->bind.event)
            return nullptr;
        *control = d;
        return &d->bind.event;
    }
    if (!d)
        return nullptr;
    *control = d;
    // Order of precedence: a check box that guards another control gets pair_action; another
    // control with an event gets that event. Failing both, the commit runs on the event, unless
    // the control is written at Finish. An edit with a button therefore commits under its own
    // name, and its event is reachable only through the "Button" name.
    if (d->kind == ControlKind::Check && d->pair[0])
        return &pair_action;
    if (d->bind.event && d->kind != ControlKind::ButtonEdit)
        return &d->bind.event;
    return !d->atFinish && d->bind.commit ? &d->bind.commit : nullptr;
}

bool OutputWizard::has_handler(const std::string &name) const
{
    const ControlDef *d = nullptr;
    // Lets the window know which controls need their events connected; d is only an output slot
    // and is discarded.
    return event_action(name, &d) != nullptr;
}

bool OutputWizard::control_event(const std::string &name)
{
    const ControlDef *d = nullptr;
    const ControlAction *action = event_action(name, &d);
    // A control without an action accepts its event, so the caller goes on as if nothing was
    // refused.
    if (!action)
        return true;
    // A box takes the focus, and leaving a control raises its event again: one box at a time.
    if (inHandler_)
        return true;
    inHandler_ = true;
    // refused_ is reset before each action, so the returned value reflects only the refusal of
    // this event.
    refused_ = false;
    (*action)(*this, *d);
    inHandler_ = false;
    return !refused_;
}

std::string OutputWizard::take_focus_request()
{
    std::string focus;
    // Swapping hands the request over and leaves it empty, so each focus request is taken only
    // once.
    focus.swap(focusRequest_);
    return focus;
}

void OutputWizard::refuse(const std::string &control, const std::string &message)
{
    // The box is shown before the focus request is stored; the window later moves the focus back
    // to the refused control through take_focus_request.
    host_message_box(owner_, message.c_str(), "ERROR", MB_OK);
    focusRequest_ = control;
    refused_ = true;
}

void OutputWizard::refuse_with_error(const std::string &control)
{
    // Does nothing unless the working options carry an error, so a parser's caller can call this
    // unconditionally after parsing.
    if (FWorkingOptions.errorFlag)
        refuse(control, FWorkingOptions.errorText);
}

void OutputWizard::pair_enable(const std::string &box)
{
    const ControlDef *d = wizard_control_def(box);
    // A box that guards nothing leaves every control as it is; otherwise the guarded control's
    // enabled state copies the box's checked state.
    if (d && d->pair[0])
        view_.set_enabled(d->pair, view_.checked(box));
}

void OutputWizard::set_owned_text(std::optional<std::string> &field, const std::string &text,
                                  bool empty_is_none)
{
    // With empty_is_none, an empty text leaves the field unset; without it, an empty text is
    // stored as an empty string.
    field.reset();
    if (!text.empty() || !empty_is_none)
        field = text;
}

void OutputWizard::select_encoder(const std::string &list, int codec_id, const std::string &encoder_name)
{
    view_.select(list, -1);
    // A record with codec id 0 leaves the list with nothing selected.
    if (codec_id == 0)
        return;
    // The encoder that will run is the one the record names; several share a codec id.
    if (select_first(view_, list, [&](const WizardItem &i) { return i.object && i.text == encoder_name; }) <
        0)
        select_first(view_, list, [&](const WizardItem &i) {
            return i.object && static_cast<const AVCodec *>(i.object)->id == codec_id;
        });
}

// A missing selection, or an item without an encoder object, leaves the record unchanged.
// Otherwise the id and name are taken from the chosen encoder, and they are written only when
// either one differs.
void OutputWizard::choose_encoder(const std::string &list, int &codec_id, std::string &encoder_name)
{
    const WizardItem *item = view_.selected(list);
    if (!item || !item->object)
        return;
    auto *codec = static_cast<const AVCodec *>(item->object);
    if (codec->id != codec_id || encoder_name != codec->name) {
        codec_id = codec->id;
        encoder_name = codec->name;
    }
}

void OutputWizard::AspectEditExit(const std::string &box, const std::string &edit)
{
    ConvertOptions *r = GetEditedOptions();
    if (!r)
        return;
    // An unchecked box means no aspect ratio, stored as 0.
    if (!view_.checked(box)) {
        r->aspectRatio = 0;
        return;
    }
    // A text left as it was shown stands for the value it was shown for: "1.78" for 16:9 must not
    // become 1.78.
    const std::string text = view_.text(edit);
    // An unchanged text restores the exact ratio saved at load, e.g. 16:9 shows "1.78" but keeps
    // 1.7777….
    if (text == loadedTexts_[edit]) {
        r->aspectRatio = loadedAspect_;
        return;
    }
    convopt_clear_error(r);
    convopt_set_aspect(r, text.c_str());
    if (r->errorFlag) {
        refuse_with_error(edit);
        return;
    }
    // A parsed ratio is shown again with two decimals and saved as both the loaded text and the
    // loaded ratio. Leaving the edit again without typing then keeps the full-precision value.
    view_.set_text(edit, printf_text("%.2f", r->aspectRatio));
    mark_loaded(edit);
    loadedAspect_ = r->aspectRatio;
}

void OutputWizard::PassSpinEditChange(const std::string &spin)
{
    ConvertOptions *r = GetEditedOptions();
    if (!r)
        return;
    // Only the integer part of the spin counts.
    const int n = int_part(view_.value(spin));
    if (n == 1 || n == 2) {
        r->pass = n;
        return;
    }
    // Any count other than 1 or 2 shows the refusal, then resets both the spin and the record to
    // 1.
    refuse(spin, "pass number can be only 1 or 2.");
    view_.set_value(spin, 1);
    r->pass = 1;
}

// ---- The option tabs ----

namespace {

// Shows a check box and the value it guards, and the value's enabled state.
void load_pair(OutputWizard &w, const ControlDef &d, bool on, double value);

// A commit that runs only while a record is handed out.
template <class F>
ControlAction on_record(F f)
{
    // GetEditedOptions gives no record while the controls are being loaded, so a commit fired
    // during loading changes nothing.
    return [f](OutputWizard &w, const ControlDef &d) {
        if (ConvertOptions *r = w.GetEditedOptions())
            f(w, d, *r, w.view());
    };
}

}  // namespace

namespace {
void load_pair(OutputWizard &w, const ControlDef &d, bool on, double value)
{
    // The value goes through set_value and is therefore clamped to the spin's range. A box that
    // guards a control also sets that control's enabled state.
    w.view().set_checked(d.guard, on);
    w.view().set_value(d.name, value);
    const ControlDef *box = wizard_control_def(d.guard);
    if (box && box->pair[0])
        w.view().set_enabled(box->pair, on);
}
}  // namespace

// Loads an unset field as an empty text; the commit writes the edit's text back through
// set_owned_text.
ControlBinding B::text(std::optional<std::string> O::*field, bool empty_is_none)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                w.view_.set_text(d.name, (w.loading().*field).value_or(""));
            },
            on_record([field, empty_is_none](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                w.set_owned_text(r.*field, v.text(d.name), empty_is_none);
            })};
}

ControlBinding B::guarded_text(std::optional<std::string> O::*field, bool keep_text_when_none)
{
    // With keep_text_when_none, an unset field leaves whatever text the edit already held, while
    // its box is shown unchecked.
    return {[field, keep_text_when_none](OutputWizard &w, const ControlDef &d) {
                const std::optional<std::string> &value = w.loading().*field;
                w.view_.set_checked(d.guard, value.has_value());
                if (value || !keep_text_when_none)
                    w.view_.set_text(d.name, value.value_or(""));
                w.pair_enable(d.guard);
            },
            on_record([field](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                // An unchecked box unsets the field whatever the edit holds; a checked box with an
                // empty edit also leaves it unset.
                if (v.checked(d.guard))
                    w.set_owned_text(r.*field, v.text(d.name), true);
                else
                    (r.*field).reset();
            })};
}

// The load uses integer division and the commit multiplies, e.g. with scale 1000 a field of 128500
// shows 128 and commits back as 128000.
ControlBinding B::whole(int O::*field, int scale)
{
    return {[field, scale](OutputWizard &w, const ControlDef &d) {
                w.view_.set_value(d.name, w.loading().*field / scale);
            },
            on_record([field, scale](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.*field = int_part(v.value(d.name) * scale);
            })};
}

ControlBinding B::real(float O::*field)
{
    return {[field](OutputWizard &w, const ControlDef &d) { w.view_.set_value(d.name, w.loading().*field); },
            on_record([field](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.*field = static_cast<float>(v.value(d.name));
            })};
}

ControlBinding B::flag(int O::*field)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                w.view_.set_checked(d.name, w.loading().*field != 0);
            },
            on_record([field](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.*field = v.checked(d.name) ? 1 : 0;
            })};
}

// A field equal to off loads as an unchecked box with 0. Otherwise the box is checked and the
// value shown is divided by scale. The product is formed in 64 bits before clamp32, so e.g.
// 3000000 × 1000 does not wrap.
ControlBinding B::guarded_whole(int O::*field, int off, int scale)
{
    return {[field, off, scale](OutputWizard &w, const ControlDef &d) {
                const int n = w.loading().*field;
                load_pair(w, d, n != off, n != off ? n / scale : 0);
            },
            // The integer part first, then the scale (kbit/s to bit/s).
            on_record([field, off, scale](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.*field = v.checked(d.guard) ? clamp32(int64_t(int_part(v.value(d.name))) * scale) : off;
            })};
}

// The spin value is scaled before its integer part is taken, so e.g. 1.5 with scale 1000 commits
// as 1500; an unchecked box stores 0.
ControlBinding B::guarded_scaled(int O::*field, int scale)
{
    return {[field, scale](OutputWizard &w, const ControlDef &d) {
                load_pair(w, d, w.loading().*field != 0, w.loading().*field / scale);
            },
            on_record([field, scale](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.*field = v.checked(d.guard) ? int_part(v.value(d.name) * scale) : 0;
            })};
}

// A range with lo > hi turns the check off. An unchecked box stores off; a value outside [lo, hi]
// is refused and the field keeps its earlier value.
ControlBinding B::guarded_real(float O::*field, float off, double lo, double hi, const char *message)
{
    return {[field, off](OutputWizard &w, const ControlDef &d) {
                const float x = w.loading().*field;
                load_pair(w, d, x != off, x != off ? x : 0);
            },
            on_record([=](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                if (!v.checked(d.guard)) {
                    r.*field = off;
                    return;
                }
                const double x = v.value(d.name);
                if (lo <= hi && (x < lo || x > hi))
                    w.refuse(d.name, message);
                else
                    r.*field = static_cast<float>(x);
            })};
}

// A refused value leaves the field unchanged; only the integer part of the spin is checked and
// stored.
ControlBinding B::ranged(int O::*field, int lo, int hi, const char *message)
{
    return {[field](OutputWizard &w, const ControlDef &d) { w.view_.set_value(d.name, w.loading().*field); },
            on_record([=](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                const int n = int_part(v.value(d.name));
                if (n < lo || n > hi)
                    w.refuse(d.name, message);
                else
                    r.*field = n;
            })};
}

// Lagrange factors are kept in units of 1/118 of a quantiser step.
constexpr int kLambdaScale = 118;

// The load divides by 118 in integers, e.g. 236 shows 2. The commit multiplies first: 2.5 becomes
// 295. Products below 1 or above 32767 are refused.
ControlBinding B::macroblock_scale(int O::*field, const char *message)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                w.view_.set_value(d.name, w.loading().*field / kLambdaScale);
            },
            on_record([=](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                const double p = v.value(d.name) * kLambdaScale;
                if (p < 1 || p > 32767)
                    w.refuse(d.name, message);
                else
                    r.*field = int_part(p);
            })};
}

ControlBinding B::quantiser_scale()
{
    return {[](OutputWizard &w, const ControlDef &d) { w.view_.set_value(d.name, w.loading().videoQscale); },
            on_record([](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                const double x = v.value(d.name);
                // "off": rate control, not a fixed quantiser.
                if (x == 0) {
                    // 0 is accepted apart from the 0.01 to 255 range, because set_value lets it
                    // through for a spin with "off" text.
                    r.videoQscale = 0;
                    return;
                }
                if (x < 0.01 || x > 255)
                    w.refuse(d.name, "Quantiser Scale must be >= 0.01 and <= 255");
                else
                    r.videoQscale = static_cast<float>(x);
            })};
}

ControlBinding B::b_frames()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                load_pair(w, d, w.loading().bFrames != 0, w.loading().bFrames);
            },
            on_record([](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                // An unchecked box clears the B frame count, whatever the spin shows.
                if (!v.checked(d.guard)) {
                    r.bFrames = 0;
                    return;
                }
                const int n = int_part(v.value(d.name));
                if (n == 0)
                    r.bFrames = 0;
                if (n >= 1 && n <= 8)
                    r.bFrames = n;
                else
                    w.refuse(d.name, "Number of B frames must be >= 1 and <= 8");
            })};
}

ControlBinding B::pass()
{
    // The commit goes through PassSpinEditChange, which also puts the spin back to 1 after a
    // refusal.
    return {[](OutputWizard &w, const ControlDef &d) { w.view_.set_value(d.name, w.loading().pass); },
            [](OutputWizard &w, const ControlDef &d) { w.PassSpinEditChange(d.name); }};
}

ControlBinding B::aspect()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                // The shown text and the exact ratio are saved together, so AspectEditExit can
                // tell an edit that was left untouched.
                w.view_.set_checked(d.guard, w.loading().aspectRatio != 0);
                w.view_.set_text(d.name, printf_text("%.2f", w.loading().aspectRatio));
                w.mark_loaded(d.name);
                w.loadedAspect_ = w.loading().aspectRatio;
                w.pair_enable(d.guard);
            },
            [](OutputWizard &w, const ControlDef &d) { w.AspectEditExit(d.guard, d.name); }};
}

ControlBinding B::kbit_rate(int O::*field, const char *message)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                // Deselecting makes the list show the typed kbit/s text, e.g. 192000 bit/s loads
                // as "192".
                w.view_.select(d.name, -1);
                w.view_.set_text(d.name, int_text("%d", w.loading().*field / 1000));
            },
            on_record([=](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                // The text's leading integer is scaled to bit/s, e.g. "192" gives 192000; a result
                // of 0 is refused and the field is left as it was.
                const int64_t n = leading_integer(v.text(d.name)) * 1000;
                if (n == 0)
                    w.refuse(d.name, message);
                else
                    r.*field = clamp32(n);
            })};
}

ControlBinding B::sample_rate()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                w.view_.select(d.name, -1);
                w.view_.set_text(d.name, int_text("%d", w.loading().audioSampleRate));
            },
            on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.audioSampleRate = clamp32(leading_integer(v.text(d.name)));
                // The edit is rewritten with the number actually stored, so the list shows what
                // the record holds.
                v.set_text(d.name, std::to_string(r.audioSampleRate));
            })};
}

ControlBinding B::channels()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                // Selects the first item whose count equals the record's channels; no match leaves
                // the list unselected.
                select_first(w.view_, d.name,
                             [&](const WizardItem &i) { return i.num == w.loading().audioChannels; });
            },
            on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.audioChannels = channel_count(v.at(d.name));
                // After the commit the list shows the plain count, e.g. a pick of "5.1 (5.1)" is
                // shown as "6".
                v.set_text(d.name, std::to_string(r.audioChannels));
            })};
}

ControlBinding B::frame_rate()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                const O &r = w.loading();
                // A zero base gives a rate of 0. Matching compares doubles exactly, so an item
                // 30000/1001 matches a record 30000/1001; an unmatched rate is typed as e.g.
                // "29.97".
                const double rate = r.frameRateBase ? double(r.frameRateNum) / r.frameRateBase : 0;
                if (select_first(w.view_, d.name, [&](const WizardItem &i) {
                        return i.den && double(i.num) / double(i.den) == rate;
                    }) < 0)
                    w.view_.set_text(d.name, printf_text("%.2f", rate));
            },
            on_record([](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                // An item's own text is not a rate FFmpeg reads ("29.97 - NTSC"): a chosen item stores its
                // value.
                const WizardItem *item = v.selected(d.name);
                // The item's fraction is used only while its own text is still shown, so text the
                // user typed over a pick goes through the parser instead.
                if (item && item->text == v.text(d.name) && item->den) {
                    r.frameRateNum = static_cast<int>(item->num);
                    r.frameRateBase = static_cast<int>(item->den);
                    return;
                }
                convopt_clear_error(&r);
                convopt_set_frame_rate(&r, v.text(d.name).c_str());
                // The parser reports a bad rate only through the error flag, which
                // refuse_with_error turns into the box.
                w.refuse_with_error(d.name);
            })};
}

ControlBinding B::frame_size()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                const O &r = w.loading();
                if (select_first(w.view_, d.name, [&](const WizardItem &i) {
                        int width = 0, height = 0;
                        // Each item's key, not its shown text, is parsed as a size and compared
                        // with the record's width and height; an unmatched size is typed as "WxH".
                        return av_parse_video_size(&width, &height, i.key.c_str()) >= 0 &&
                               width == r.frameWidth && height == r.frameHeight;
                    }) < 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%dx%d", r.frameWidth, r.frameHeight);
                    w.view_.set_text(d.name, text);
                }
            },
            on_record([](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                const WizardItem *item = v.selected(d.name);
                const bool chosen = item && item->text == v.text(d.name);
                convopt_clear_error(&r);
                // A pick still showing its own text passes its key to the parser; otherwise the
                // typed text is parsed.
                convopt_set_frame_size(&r, chosen ? item->key.c_str() : v.text(d.name).c_str());
                w.refuse_with_error(d.name);
            })};
}

ControlBinding B::bands(bool pad)
{
    ControlBinding b;
    b.load = [pad](OutputWizard &w, const ControlDef &d) {
        const O &r = w.loading();
        w.view_.set_text(d.name, pad ? bands_text(r.padLeft, r.padTop, r.padRight, r.padBottom)
                                     : bands_text(r.cropLeft, r.cropTop, r.cropRight, r.cropBottom));
    };
    b.commit = on_record([pad](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
        // The bands are read from a copy of at most 1023 characters.
        const std::string text = v.text(d.name).substr(0, 1023);
        int a, b, c, e;
        // A refusal leaves all four bands unchanged; a parsed result writes all four together.
        if (!convopt_parse_bands(text.c_str(), &a, &b, &c, &e)) {
            w.refuse(d.name, pad ? "Invalidate Pad value!" : "Invalidate Crop value!");
            return;
        }
        if (pad)
            r.padLeft = a, r.padTop = b, r.padRight = c, r.padBottom = e;
        else
            r.cropLeft = a, r.cropTop = b, r.cropRight = c, r.cropBottom = e;
    });
    // The button opens the rectangle dialog on the edit's bands.
    b.event = [](OutputWizard &w, const ControlDef &d) {
        const std::string text = w.view_.text(d.name).substr(0, 1023);
        int left = 0, top = 0, right = 0, bottom = 0;
        // Unreadable bands open the dialog at all zeros. The edit is rewritten only when a dialog
        // is set and reports success.
        if (!convopt_parse_bands(text.c_str(), &left, &top, &right, &bottom))
            left = top = right = bottom = 0;
        if (w.rectDialog_ && w.rectDialog_(left, top, right, bottom))
            w.view_.set_text(d.name, bands_text(left, top, right, bottom));
    };
    return b;
}

ControlBinding B::pad_colour()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                const int colour = w.loading().padColor;
                std::vector<WizardItem> colours;
                int found = -1;
                // The list is rebuilt from kPadColours on every load. found tracks the index each
                // matching colour will take once pushed.
                for (const NamedPadColour &c : kPadColours) {
                    if (c.colour == colour)
                        found = static_cast<int>(colours.size());
                    colours.push_back({c.name, nullptr, c.colour});
                }
                if (found < 0) {
                    // A colour the list does not name stays as an extra item, so it is kept.
                    char text[64];
                    // The low byte is printed first, e.g. 0x123456 shows as "Custom #563412".
                    std::snprintf(text, sizeof text, "Custom #%02X%02X%02X", colour & 0xFF,
                                  (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
                    found = static_cast<int>(colours.size());
                    colours.push_back({text, nullptr, colour});
                }
                w.view_.set_items(d.name, colours);
                w.view_.select(d.name, found);
            },
            on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                // With nothing selected, the record keeps its colour.
                if (const WizardItem *item = v.selected(d.name))
                    r.padColor = static_cast<int>(item->num);
            })};
}

ControlBinding B::pixel_format()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                // -1 means no pixel format: the box is unchecked, and the commit stores -1 when
                // the box is off or nothing is picked.
                w.view_.set_checked(d.guard, w.loading().pixelFormat != -1);
                select_first(w.view_, d.name,
                             [&](const WizardItem &i) { return i.num == w.loading().pixelFormat; });
                w.pair_enable(d.guard);
            },
            on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                const WizardItem *item = v.selected(d.name);
                r.pixelFormat = v.checked(d.guard) && item ? static_cast<int>(item->num) : -1;
            })};
}

ControlBinding B::me_method()
{
    // Record methods count from 1 and list indices from 0: method 3 selects index 2. A method
    // outside the list selects nothing, and an empty pick commits 5.
    return {[](OutputWizard &w, const ControlDef &d) { w.view_.select(d.name, w.loading().meMethod - 1); },
            on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                r.meMethod = v.index(d.name) >= 0 ? v.index(d.name) + 1 : 5;
            })};
}

ControlBinding B::encoder(int O::*codec_id, std::string O::*encoder_name)
{
    return {[=](OutputWizard &w, const ControlDef &d) {
                w.select_encoder(d.name, w.loading().*codec_id, w.loading().*encoder_name);
            },
            on_record([=](OutputWizard &w, const ControlDef &d, O &r, WizardView &) {
                w.choose_encoder(d.name, r.*codec_id, r.*encoder_name);
            })};
}

ControlBinding B::muxer()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                w.view_.select(d.name, -1);
                // Items are matched by the format object itself, not by text; a record with no
                // format leaves the list unselected.
                if (w.loading().outputFormat)
                    select_first(w.view_, d.name,
                                 [&](const WizardItem &i) { return i.object == w.loading().outputFormat; });
            },
            on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                const WizardItem *item = v.selected(d.name);
                if (item && item->object && r.outputFormat != item->object)
                    r.outputFormat = static_cast<const AVOutputFormat *>(item->object);
            })};
}

ControlBinding B::target()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                const O &r = w.loading();
                w.view_.select(d.name, -1);
                std::string target;
                if (r.outputFormat && r.outputFormat->name && r.frameRateBase != 0) {
                    const std::string mux = r.outputFormat->name;
                    if (mux == "vcd" || mux == "svcd" || mux == "dvd") {
                        // Frame rates map to thousandths: 25/1 gives 25000, "pal-"; 30000/1001
                        // gives 29970, "ntsc-"; 24000/1001 gives 23976, "film-". So a vcd record
                        // at 25/1 selects "pal-vcd". Any other muxer or rate leaves nothing
                        // selected.
                        const int64_t code = int64_t(r.frameRateNum) * 1000 / r.frameRateBase;
                        const char *prefix = code == 25000   ? "pal-"
                                             : code == 29970 ? "ntsc-"
                                             : code == 23976 ? "film-"
                                                             : nullptr;
                        if (prefix)
                            target = prefix + mux;
                    }
                }
                if (!target.empty())
                    select_first(w.view_, d.name, [&](const WizardItem &i) { return i.text == target; });
            },
            on_record([](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                const WizardItem *item = v.selected(d.name);
                if (!item)
                    return;
                // Applying a target can change many fields at once, so every option control is
                // reloaded from the record afterwards.
                convopt_apply_target(&r, item->text.c_str());
                w.LoadOptionControls(&r);
            })};
}

ControlBinding B::profile()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                // Profiles are matched by display name against the record's profileName; only a
                // match shows that row's profile controls.
                const int i = select_first(w.view_, d.name, [&](const WizardItem &item) {
                    auto *row = static_cast<const OutputProfile *>(item.object);
                    return row && row->displayName && w.loading().profileName == row->displayName;
                });
                if (i >= 0)
                    w.ShowProfileControls(
                        static_cast<const OutputProfile *>(w.view_.at(d.name).items[i].object));
            },
            [](OutputWizard &w, const ControlDef &) { w.OutputProfileComboBoxChange(); }};
}

ControlBinding B::output_file()
{
    return {
        [](OutputWizard &w, const ControlDef &d) { w.view_.set_text(d.name, w.loading().outputFileName); },
        on_record([](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
            // Only a changed name marks the output name as chosen, so a pass through the field
            // that leaves the text as it was keeps the flag as it was.
            if (v.text(d.name) != r.outputFileName) {
                r.outputFileName = v.text(d.name);
                r.outputNameChosen = true;
            }
        })};
}

ControlBinding B::goto_folder()
{
    return {nullptr, on_record([](OutputWizard &w, const ControlDef &, O &r, WizardView &) {
                if (r.outputFileName.empty() || !w.openFolder_)
                    return;
                // The folder is everything before the last '/': "/out/a.mpg" gives "/out",
                // "/a.mpg" gives "/", and "a.mpg" gives the current folder or ".". Nothing opens
                // without a file name or a folder callback.
                const std::string name = r.outputFileName.substr(0, 1023);
                const size_t slash = name.rfind('/');
                std::string folder;
                if (slash == std::string::npos)
                    folder = w.currentFolder_ ? w.currentFolder_() : std::string(".");
                else
                    folder = slash == 0 ? "/" : name.substr(0, slash);
                w.openFolder_(folder);
            })};
}

ControlBinding B::timestamp()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                w.view_.set_text(d.name, time_text(w.loading().timestamp));
                w.mark_loaded(d.name);
            },
            on_record([](OutputWizard &w, const ControlDef &d, O &r, WizardView &v) {
                // Passing through the field must not date the output: only a changed text is written.
                if (v.text(d.name) == w.loadedTexts_[d.name])
                    return;
                // Only the first eight characters, the "hh:mm:ss" shown, reach the parser; the new
                // text then becomes the loaded one.
                convopt_set_timestamp(&r, v.text(d.name).substr(0, 8).c_str());
                w.mark_loaded(d.name);
            })};
}

// The named options: only the pair list changes, never the codec defaults, so that unchecking
// undoes checking.
ControlBinding B::named_flag(const char *option)
{
    return {[option](OutputWizard &w, const ControlDef &d) {
                w.view_.set_checked(d.name, convopt_has_named_option(&w.loading(), option) != 0);
            },
            on_record([option](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                // A checked box stores the option with an empty value; an unchecked box removes
                // it.
                if (v.checked(d.name))
                    convopt_set_named_option(&r, option, "");
                else
                    convopt_remove_named_option(&r, option);
            })};
}

ControlBinding B::named_value(const char *option, bool is_real)
{
    return {[=](OutputWizard &w, const ControlDef &d) {
                char value[64] = "";
                // An absent option loads as an unchecked box with 0; a present one is read from at
                // most 64 bytes as a real or a base-10 integer.
                const bool on = convopt_get_named_option(&w.loading(), option, value, sizeof value) != 0;
                const double n = !on       ? 0
                                 : is_real ? std::strtod(value, nullptr)
                                           : double(std::strtol(value, nullptr, 10));
                // Unlike the other tabs the value would otherwise stay disabled under a checked box.
                load_pair(w, d, on, n);
            },
            on_record([=](OutputWizard &, const ControlDef &d, O &r, WizardView &v) {
                if (!v.checked(d.guard)) {
                    convopt_remove_named_option(&r, option);
                    return;
                }
                char text[1024];
                // Reals are written with "%f", e.g. 1.5 as "1.500000"; integers are written from
                // their integer part.
                if (is_real)
                    std::snprintf(text, sizeof text, "%f", v.value(d.name));
                else
                    std::snprintf(text, sizeof text, "%d", int_part(v.value(d.name)));
                convopt_set_named_option(&r, option, text);
            })};
}

// ---- The source page and the never-shown pages ----

ControlBinding B::segment()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                SourceSettings &ss = w.FJob->sourceSettings;
                const TitleTable &tt = w.FJob->titleTable;
                std::vector<WizardItem> titles;
                // Each title's item carries its position in num; a title without a label shows an
                // empty text.
                for (int i = 0; i < tt.count; ++i)
                    titles.push_back({tt.titles[i].label ? tt.titles[i].label : "", nullptr, i});
                w.view_.set_items(d.name, titles);
                // An out-of-range title index is reset to 0 in the job itself. The track lists are
                // filled for that title before it is selected and the change handler runs.
                if (ss.title_index < 0 || ss.title_index >= tt.count)
                    ss.title_index = 0;
                w.FillTrackLists(ss.title_index);
                w.view_.select(d.name, ss.title_index);
                w.SegmentComboBoxChange();
            },
            source_position(&SourceSettings::title_index).commit,
            [](OutputWizard &w, const ControlDef &) { w.SegmentComboBoxChange(); }};
}

ControlBinding B::source_position(int32_t SourceSettings::*field)
{
    // The track and subtitle lists are filled and chosen with the title's.
    const bool filled_with_title =
        field == &SourceSettings::audio_track || field == &SourceSettings::subtitle;
    // The audio track and subtitle lists get no load here, because they are filled and chosen with
    // the title; their commit still stores the picked index.
    return {filled_with_title
                ? ControlAction()
                : [field](OutputWizard &w,
                          const ControlDef &d) { w.view_.select(d.name, w.FJob->sourceSettings.*field); },
            [field](OutputWizard &w, const ControlDef &d) {
                const int i = w.view_.index(d.name);
                // With nothing selected, the job keeps its setting.
                if (i >= 0)
                    w.FJob->sourceSettings.*field = i;
            }};
}

ControlBinding B::source_flag(int32_t SourceSettings::*field)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                w.view_.set_checked(d.name, w.FJob->sourceSettings.*field != 0);
            },
            [field](OutputWizard &w, const ControlDef &d) {
                w.FJob->sourceSettings.*field = w.view_.checked(d.name);
            }};
}

ControlBinding B::source_choice(int32_t SourceSettings::*field, int value)
{
    return {[=](OutputWizard &w, const ControlDef &d) {
                // The radio whose value equals the job's field is loaded checked; at Finish,
                // first_checked lets only one radio of the group write.
                w.view_.set_checked(d.name, w.FJob->sourceSettings.*field == value);
            },
            [=](OutputWizard &w, const ControlDef &d) {
                if (first_checked(w.view_, d))
                    w.FJob->sourceSettings.*field = value;
            }};
}

ControlBinding B::audio_gain()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                w.view_.set_value(d.name, w.FJob->sourceSettings.audio_gain);
            },
            [](OutputWizard &w, const ControlDef &d) {
                w.FJob->sourceSettings.audio_gain = w.view_.value(d.name);
            }};
}

ControlBinding B::output_choice(int value)
{
    return {[value](OutputWizard &w, const ControlDef &d) {
                w.view_.set_checked(d.name, w.FJob->outputSettings.outputType == value);
                // VCDRadioBoxClick runs after each radio of the group is loaded.
                w.VCDRadioBoxClick();
            },
            [value](OutputWizard &w, const ControlDef &d) {
                if (first_checked(w.view_, d))
                    w.FJob->outputSettings.outputType = value;
            },
            [](OutputWizard &w, const ControlDef &) { w.VCDRadioBoxClick(); }};
}

ControlBinding B::output_position(int32_t OutputSettings::*field, int offset, bool always)
{
    return {[=](OutputWizard &w, const ControlDef &d) {
                // The job stores index + offset: with offset 1, a field of 3 selects index 2, and
                // index 2 commits 3.
                w.view_.select(d.name, w.FJob->outputSettings.*field - offset);
            },
            [=](OutputWizard &w, const ControlDef &d) {
                const int i = w.view_.index(d.name);
                // With always set, an empty pick is written as -1 with no offset added; without
                // it, the job keeps its value.
                if (i >= 0 || always)
                    w.FJob->outputSettings.*field = i + (i >= 0 ? offset : 0);
            }};
}

ControlBinding B::output_whole(int32_t OutputSettings::*field)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                w.view_.set_value(d.name, w.FJob->outputSettings.*field);
            },
            [field](OutputWizard &w, const ControlDef &d) {
                w.FJob->outputSettings.*field = int_part(w.view_.value(d.name));
            }};
}

ControlBinding B::output_flag(int32_t OutputSettings::*field)
{
    return {[field](OutputWizard &w, const ControlDef &d) {
                w.view_.set_checked(d.name, w.FJob->outputSettings.*field != 0);
            },
            [field](OutputWizard &w, const ControlDef &d) {
                w.FJob->outputSettings.*field = w.view_.checked(d.name);
            }};
}

ControlBinding B::avi_audio()
{
    // Built with always, so an empty pick stores -1; the load adds AVIAudioComboBoxChange after
    // the selection.
    ControlBinding b = output_position(&OutputSettings::aviAudioChoice, 0, true);
    const ControlAction select = b.load;
    b.load = [select](OutputWizard &w, const ControlDef &d) {
        select(w, d);
        w.AVIAudioComboBoxChange();
    };
    b.event = [](OutputWizard &w, const ControlDef &) { w.AVIAudioComboBoxChange(); };
    return b;
}

ControlBinding B::video_enabled()
{
    ControlBinding b = output_flag(&OutputSettings::videoEnabled);
    b.commit = [](OutputWizard &w, const ControlDef &d) {
        OutputSettings &os = w.FJob->outputSettings;
        // The audio choice must be committed before this check to take effect; aviAudioChoice 0
        // forces video back on.
        os.videoEnabled = w.view_.checked(d.name);
        // "Disable" audio and no video would leave nothing to convert.
        if (os.aviAudioChoice == 0 && os.videoEnabled == 0)
            os.videoEnabled = 1;
    };
    return b;
}

ControlBinding B::second_pass()
{
    ControlBinding b = output_flag(&OutputSettings::secondPass);
    const ControlAction check = b.load;
    // The box is loaded before Check2ndCheckBoxClick runs, so the handler sees the job's setting.
    b.load = [check](OutputWizard &w, const ControlDef &d) {
        check(w, d);
        w.Check2ndCheckBoxClick();
    };
    b.event = [](OutputWizard &w, const ControlDef &) { w.Check2ndCheckBoxClick(); };
    return b;
}

ControlBinding B::output_name()
{
    return {[](OutputWizard &w, const ControlDef &d) {
                const OutputSettings &os = w.FJob->outputSettings;
                // strnlen stops at the array's end, so a name filling the whole array is read
                // without a terminator.
                w.view_.set_text(d.name,
                                 std::string(os.outputName, strnlen(os.outputName, sizeof os.outputName)));
            },
            [](OutputWizard &w, const ControlDef &d) {
                OutputSettings &os = w.FJob->outputSettings;
                // snprintf cuts a longer text to fit the fixed array and always terminates it.
                std::snprintf(os.outputName, sizeof os.outputName, "%s", w.view_.text(d.name).c_str());
            }};
}

ControlBinding B::split_mode()
{
    // An empty pick leaves the split mode unchanged; the list's event runs VolumeComboBoxChange.
    ControlBinding b = output_position(&OutputSettings::splitMode, 0, false);
    b.event = [](OutputWizard &w, const ControlDef &) { w.VolumeComboBoxChange(); };
    return b;
}

ControlBinding B::split_size()
{
    ControlBinding b = output_whole(&OutputSettings::splitSizeMb);
    const ControlAction value = b.load;
    // VolumeComboBoxChange runs after the size is loaded, so it sees the job's value.
    b.load = [value](OutputWizard &w, const ControlDef &d) {
        value(w, d);
        w.VolumeComboBoxChange();
    };
    return b;
}

ControlBinding B::cleared()
{
    // Loading only empties the list; there is no commit or event.
    return {[](OutputWizard &w, const ControlDef &d) { w.view_.clear_items(d.name); }};
}

ControlBinding B::step(void (OutputWizard::*step)())
{
    // No load or commit: the event just runs the given wizard step.
    return {nullptr, nullptr, [step](OutputWizard &w, const ControlDef &) { (w.*step)(); }};
}
