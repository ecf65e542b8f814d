// The control table as the window reads it: where each row sits, the buttons below the pages,
// when each control commits, the fixed lists' items and the panels that share a place. The window
// builds and connects itself from these columns alone, so a wrong entry here is a dead or
// misplaced control there.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "convert/wizard/wizard.h"
#include "support/fake_host.h"
#include "support/wizard_jobs.h"

namespace {

using K = ControlKind;

std::vector<std::string> texts(const std::vector<WizardItem> &items)
{
    std::vector<std::string> out;
    for (const WizardItem &i : items)
        out.push_back(i.text);
    return out;
}

// The page of the dialog's steps that a row is on, or null for the rows beside the pages.
const ControlDef *step_of(const ControlDef &d)
{
    for (const ControlDef *c = &d; c->parent[0];) {
        const ControlDef *parent = wizard_control_def(c->parent);
        if (!parent)
            return nullptr;
        if (parent->kind == K::Steps)
            return c;
        c = parent;
    }
    return nullptr;
}

// The name of the dialog's step at a page index, as the wizard counts its pages.
std::string step_at(int index)
{
    for (const ControlDef &d : wizard_control_defs())
        if (d.kind == K::Page && wizard_control_def(d.parent)->kind == K::Steps && index-- == 0)
            return d.name;
    return {};
}

TEST(WizardTable, EveryRowSitsOnAnEarlierRowOrBesideThePages)
{
    const auto &defs = wizard_control_defs();
    std::set<std::string> seen;
    std::map<K, int> containers;
    for (const ControlDef &d : defs) {
        SCOPED_TRACE(d.name);
        if (d.parent[0]) {
            // The window lays out parents first: a later or unknown parent leaves the row unbuilt.
            EXPECT_TRUE(seen.count(d.parent)) << "parent " << d.parent;
            const ControlDef *parent = wizard_control_def(d.parent);
            ASSERT_NE(parent, nullptr);
            if (d.kind == K::Page)
                EXPECT_TRUE(parent->kind == K::Steps || parent->kind == K::Tabs);
            else
                EXPECT_TRUE(parent->kind == K::Page || parent->kind == K::Group);
        } else {
            EXPECT_TRUE(d.kind == K::Picture || d.kind == K::Steps || d.button != DialogButton::None);
        }
        EXPECT_TRUE(seen.insert(d.name).second) << "named twice";
        ++containers[d.kind];
    }
    // The window keeps one of each: the page the wizard is on and the tab the user is on.
    EXPECT_EQ(containers[K::Steps], 1);
    EXPECT_EQ(containers[K::Tabs], 1);
    EXPECT_EQ(containers[K::Picture], 1);
    for (const ControlDef &d : defs)
        if (d.kind == K::Tabs) {
            ASSERT_NE(step_of(d), nullptr);
            EXPECT_EQ(step_of(d)->name, std::string(d.parent)) << "tabs sit straight on a step";
        }
}

TEST(WizardTable, EachDialogButtonOnceAndFinishAndCancelLeftToTheDialog)
{
    JobPtr job = make_job();
    OutputWizard w(job.get());
    std::map<DialogButton, std::vector<std::string>> roles;
    for (const ControlDef &d : wizard_control_defs())
        if (d.button != DialogButton::None) {
            SCOPED_TRACE(d.name);
            roles[d.button].push_back(d.name);
            EXPECT_EQ(d.kind, K::Button);
            EXPECT_STREQ(d.parent, "");
        }
    ASSERT_EQ(roles.size(), 4u);
    for (DialogButton role :
         {DialogButton::Back, DialogButton::Next, DialogButton::Finish, DialogButton::Cancel})
        ASSERT_EQ(roles[role].size(), 1u) << static_cast<int>(role);
    // Back and Next step through the wizard; the dialog closes itself for Finish and Cancel and
    // would never run a handler of theirs.
    EXPECT_TRUE(w.has_handler(roles[DialogButton::Back][0]));
    EXPECT_TRUE(w.has_handler(roles[DialogButton::Next][0]));
    EXPECT_FALSE(w.has_handler(roles[DialogButton::Finish][0]));
    EXPECT_FALSE(w.has_handler(roles[DialogButton::Cancel][0]));
}

// A control with a handler must be reported, or its value never reaches the record; a typed value
// must wait for its control to be left, or every keystroke commits a half-typed number — unless
// every value the control takes is one keystroke.
TEST(WizardTable, EveryHandledControlCommitsAndTypedValuesWaitForLeaving)
{
    JobPtr job = make_job();
    OutputWizard w(job.get());
    using C = CommitOn;
    const std::map<K, std::set<C>> allowed = {
        {K::Button, {C::Change}},         {K::Check, {C::Change}},
        {K::Radio, {C::Change}},          {K::List, {C::Change, C::ChangeAndLeave}},
        {K::EditList, {C::Leave}},        {K::Edit, {C::Leave}},
        {K::ButtonEdit, {C::Leave}},      {K::FileEdit, {C::Leave}},
        {K::Spin, {C::Leave, C::Change}}, {K::Page, {C::Never}},
        {K::Group, {C::Never}},           {K::Text, {C::Never}},
        {K::Steps, {C::Never}},           {K::Tabs, {C::Never}},
        {K::Picture, {C::Never}},
    };
    int reported = 0;
    for (const ControlDef &d : wizard_control_defs()) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(allowed.count(d.kind));
        EXPECT_TRUE(allowed.at(d.kind).count(d.commitOn)) << static_cast<int>(d.commitOn);
        if (w.has_handler(d.name)) {
            EXPECT_NE(d.commitOn, C::Never);
            ++reported;
        }
        if (d.kind == K::Spin && d.commitOn == C::Change) {
            EXPECT_TRUE(d.decimals == 0 && d.min >= 0 && d.min < d.max && d.max <= 9)
                << "a spin edit committed on every change must take single digits only";
        }
    }
    EXPECT_GT(reported, 100);
}

TEST(WizardTable, FixedListsShowTheirItemsAndEveryShownListIsFilled)
{
    FakeHost host;
    ScopedHost installed{host};
    for (const ControlDef &d : wizard_control_defs())
        if (!d.items.empty()) {
            EXPECT_TRUE(d.kind == K::List || d.kind == K::EditList) << d.name;
        }

    const WizardView fresh;
    for (const ControlDef &d : wizard_control_defs()) {
        const ControlState &s = fresh.at(d.name);
        ASSERT_EQ(s.items.size(), d.items.size()) << d.name;
        EXPECT_EQ(texts(s.items), d.items) << d.name;
        EXPECT_EQ(s.index, -1) << d.name;
    }

    const std::set<std::string> shown = {step_at(OutputWizard::kSourcePage),
                                         step_at(OutputWizard::kOptionPage)};
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown.count(""), 0u);
    // A profile may leave a list empty (an audio profile has no video codec); a list no profile
    // fills has nothing that loads it.
    std::set<std::string> offered, filled;
    for (const auto &[profile, target] : every_preset()) {
        SCOPED_TRACE(std::string(profile) + " " + (target ? target : ""));
        JobPtr job = preset_job(profile, target);
        give_titles(job.get(), {2, 1}, {1, 0});
        OutputWizard w(job.get());
        w.FormCreate();
        for (const ControlDef &d : wizard_control_defs()) {
            const ControlState &s = w.view().at(d.name);
            // Filling a fixed list again must give the table's items, which the record's positions
            // are counted in.
            if (!d.items.empty()) {
                EXPECT_EQ(texts(s.items), d.items) << d.name;
            }
            // The pages that are never shown keep the job's older settings, a list left empty
            // among them.
            const ControlDef *step = step_of(d);
            if ((d.kind == K::List || d.kind == K::EditList) && step && shown.count(step->name)) {
                offered.insert(d.name);
                if (!s.items.empty())
                    filled.insert(d.name);
            }
        }
        EXPECT_EQ(host.texts(), std::vector<std::string>());
    }
    EXPECT_GT(offered.size(), 10u);
    for (const std::string &name : offered)
        EXPECT_TRUE(filled.count(name)) << name << " is offered with nothing to pick";
}

// The window puts a panel that shares another's place over it: only one may be visible at a time,
// whichever output type is chosen.
TEST(WizardTable, PanelsSharingAPlaceAreNeverShownTogether)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const ControlDef &d : wizard_control_defs())
        if (d.sameCell[0]) {
            SCOPED_TRACE(d.name);
            const ControlDef *other = wizard_control_def(d.sameCell);
            ASSERT_NE(other, nullptr);
            EXPECT_LT(other, &d) << "the place is taken by an earlier row";
            EXPECT_STREQ(other->parent, d.parent);
            EXPECT_EQ(d.kind, K::Group);
            EXPECT_EQ(other->kind, K::Group);
            pairs.push_back({d.name, d.sameCell});
        }
    ASSERT_FALSE(pairs.empty());

    FakeHost host;
    ScopedHost installed{host};
    JobPtr job = make_job();
    OutputWizard w(job.get());
    w.FormCreate();
    WizardView &v = w.view();
    auto one_shown = [&](const std::string &when) {
        for (const auto &[a, b] : pairs)
            EXPECT_NE(v.at(a).visible, v.at(b).visible) << a << " and " << b << " " << when;
    };
    one_shown("when opened");
    std::vector<const ControlDef *> radios;
    for (const ControlDef &d : wizard_control_defs())
        if (d.kind == K::Radio && std::string(d.parent) == "OutputTypeGroup")
            radios.push_back(&d);
    ASSERT_EQ(radios.size(), 3u);
    for (const ControlDef *chosen : radios) {
        for (const ControlDef *r : radios)
            v.set_checked(r->name, r == chosen);
        w.control_event(chosen->name);
        one_shown(std::string("after ") + chosen->name);
    }
}

}  // namespace
