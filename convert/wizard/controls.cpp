/*
 * Keeps each wizard control's runtime state in a map keyed by control name, seeded from the
 * control descriptions. Every setter raises the control's dirty flag, so a window can mirror just
 * the changed controls. set_value holds a spin value inside its described range. The list setters
 * keep the selection index and an editable list's typed text in step with the items.
 */
#include "convert/wizard/controls.h"

#include <map>
#include <string>
#include <vector>

WizardView::WizardView()
{
    // Each description yields one map entry, and a later description with the same name replaces
    // an earlier one. A spin's description text is not copied into its state, because set_value
    // reads that text from the description to decide whether 0 may pass unclamped.
    for (const ControlDef &d : wizard_control_defs()) {
        ControlState s;
        s.enabled = d.enabled;
        s.visible = d.visible;
        s.value = d.value;
        if (d.kind != ControlKind::Spin)
            s.text = d.text;
        // The entry must exist before set_items runs, since set_items finds it through at(), which
        // aborts on an unknown name; set_items also resets the index to -1 and bumps itemsVersion.
        controls_[d.name] = s;
        if (!d.items.empty())
            set_items(d.name, std::vector<WizardItem>(d.items.begin(), d.items.end()));
    }
}

ControlState &WizardView::at(const std::string &name)
{
    const auto it = controls_.find(name);
    if (it == controls_.end()) {
        std::fprintf(stderr, "wizard: no control named %s\n", name.c_str());
        std::abort();
    }
    return it->second;
}

const ControlState &WizardView::at(const std::string &name) const
{
    // The const overload reuses the non-const lookup; at() only finds the entry, so the cast never
    // leads to a write.
    return const_cast<WizardView *>(this)->at(name);
}

void WizardView::set_enabled(const std::string &name, bool enabled)
{
    ControlState &s = at(name);
    s.enabled = enabled;
    s.dirty = true;
}

void WizardView::set_visible(const std::string &name, bool visible)
{
    ControlState &s = at(name);
    s.visible = visible;
    s.dirty = true;
}

void WizardView::set_checked(const std::string &name, bool checked)
{
    ControlState &s = at(name);
    s.checked = checked;
    s.dirty = true;
}

void WizardView::set_value(const std::string &name, double value)
{
    ControlState &s = at(name);
    const ControlDef *d = wizard_control_def(name);
    // Clamping applies only when min < max. min == max means the field's full range and leaves any
    // value as given.
    if (d && d->min < d->max) {
        // A spin whose description carries text such as "off" accepts 0 even below its minimum,
        // e.g. min 0.01, max 255: 0 stays 0, while 300 becomes 255.
        const bool off_allowed = d->text && d->text[0] && value == 0;
        if (!off_allowed)
            value = value < d->min ? d->min : value > d->max ? d->max : value;
    }
    s.value = value;
    s.dirty = true;
}

void WizardView::set_text(const std::string &name, const std::string &text)
{
    ControlState &s = at(name);
    s.text = text;
    s.dirty = true;
}

void WizardView::clear_items(const std::string &name) { set_items(name, {}); }

void WizardView::add_item(const std::string &name, WizardItem item)
{
    ControlState &s = at(name);
    s.items.push_back(std::move(item));
    ++s.itemsVersion;
    s.dirty = true;
}

void WizardView::set_items(const std::string &name, std::vector<WizardItem> items)
{
    ControlState &s = at(name);
    s.items = std::move(items);
    // New items void any earlier selection, and an editable list's typed text is cleared with
    // them.
    s.index = -1;
    if (wizard_control_def(name)->kind == ControlKind::EditList)
        s.text.clear();
    ++s.itemsVersion;
    s.dirty = true;
}

void WizardView::select(const std::string &name, int index)
{
    ControlState &s = at(name);
    // Any index outside -1..size-1 becomes -1; with 3 items, select 5 leaves nothing selected.
    if (index < -1 || index >= static_cast<int>(s.items.size()))
        index = -1;
    s.index = index;
    if (index >= 0 && wizard_control_def(name)->kind == ControlKind::EditList)
        s.text = s.items[index].text;
    s.dirty = true;
}

const WizardItem *WizardView::selected(const std::string &name) const
{
    const ControlState &s = at(name);
    return s.index >= 0 && s.index < static_cast<int>(s.items.size()) ? &s.items[s.index] : nullptr;
}

std::string WizardView::shown_text(const std::string &name) const
{
    // An editable list shows its typed text; any other list shows its selected item's text, or an
    // empty string when nothing is selected.
    if (wizard_control_def(name)->kind == ControlKind::EditList)
        return at(name).text;
    const WizardItem *item = selected(name);
    return item ? item->text : std::string();
}
