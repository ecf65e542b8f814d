// The wizard's dialog: its controls, the source page, the pages and their captions, the start
// control, Finish and Cancel, that building writes nothing, and the layout of every page and tab.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "app/qt_host.h"
#include "app/wizard/spinedit.h"
#include "support/fixtures.h"
#include "wizard_gui.h"

namespace {

using K = ControlKind;

// Finds the caption the way each kind shows it. A page's caption is its tab text, taken from the
// QTabWidget two parents up, since a page sits in the tab widget's internal stack. Any other kind
// reads a companion label named after the control plus "Label", for example
// "VideoWidthSpinEditLabel". It returns an empty string when no such label exists.
QString caption_of(const TVortaISOOutputOptionForm &form, const ControlDef &d, QWidget *w)
{
    switch (d.kind) {
    case K::Button:
    case K::Check:
    case K::Radio:
        return static_cast<QAbstractButton *>(w)->text();
    case K::Group:
        return static_cast<QGroupBox *>(w)->title();
    case K::Text:
        return static_cast<QLabel *>(w)->text();
    case K::Page: {
        auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget());
        return tabs ? tabs->tabText(tabs->indexOf(w)) : QString();
    }
    default: {
        auto *label = form.findChild<QLabel *>(QString::fromLatin1(d.name) + QStringLiteral("Label"));
        return label ? label->text() : QString();
    }
    }
}

// Plain and editable lists differ only in whether the combo box is editable. All the edit kinds
// are line edits. Any other kind accepts any widget.
bool kind_matches(K kind, QWidget *w)
{
    switch (kind) {
    case K::Button:
        return qobject_cast<QPushButton *>(w);
    case K::Check:
        return qobject_cast<QCheckBox *>(w);
    case K::Radio:
        return qobject_cast<QRadioButton *>(w);
    case K::List:
        return qobject_cast<QComboBox *>(w) && !static_cast<QComboBox *>(w)->isEditable();
    case K::EditList:
        return qobject_cast<QComboBox *>(w) && static_cast<QComboBox *>(w)->isEditable();
    case K::Spin:
        return qobject_cast<TQuonSpinEdit *>(w);
    case K::Edit:
    case K::ButtonEdit:
    case K::FileEdit:
        return qobject_cast<QLineEdit *>(w);
    case K::Group:
        return qobject_cast<QGroupBox *>(w);
    default:
        return true;
    }
}

TEST(WizardDialog, EveryControlByNameWithItsKindCaptionHintAndRange)
{
    gui_app();
    JobPtr job = make_job();
    TVortaISOOutputOptionForm form(nullptr, job.get());
    for (const ControlDef &d : wizard_control_defs()) {
        SCOPED_TRACE(d.name);
        // Each ControlDef is found by its object name, decoded as Latin-1.
        QWidget *w = form.findChild<QWidget *>(QString::fromLatin1(d.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(kind_matches(d.kind, w));
        EXPECT_EQ(caption_of(form, d, w), QString::fromUtf8(d.caption));
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(d.hint));
        if (auto *s = qobject_cast<TQuonSpinEdit *>(w)) {
            EXPECT_EQ(s->decimals(), d.decimals);
            // A range is defined only when min < max.
            if (d.min < d.max) {
                EXPECT_EQ(s->maximum(), d.max);
                EXPECT_EQ(s->minimum(), d.text[0] ? 0 : d.min);  // 0 is the "off" below the range
            } else if (d.decimals == 0) {
                EXPECT_EQ(s->minimum(), INT32_MIN);
                EXPECT_EQ(s->maximum(), INT32_MAX);
            }
        }
    }
    // Texts of the form exactly as it has them.
    const std::pair<const char *, const char *> spots[] = {
        {"ALTCheckBox", "Enable  ALT(MPEG2/MPEG4)"},
        {"CancelBtn", "&Cancel"},
        {"SVCDRadioBox", "SVCD(MPEG2)"},
        {"ACCheckBox", "Enable arithmetic coder"},
        {"SQCheckBox", "Use same video quality as source (implies VBR)."},
        {"RestoreBtn", "&Restore"}};
    for (const auto &[name, text] : spots)
        EXPECT_EQ(find<QAbstractButton>(form, name)->text(), QString::fromUtf8(text));
    EXPECT_EQ(find<QLabel>(form, "OutputProfileComboBoxLabel")->text(), QStringLiteral("Output Profiles: "));
    EXPECT_EQ(find<QLabel>(form, "VideoWidthSpinEditLabel")->text(), QStringLiteral("Video resoluation:"));
    EXPECT_EQ(find<QGroupBox>(form, "LagrangeFactorGroup")->title(), QStringLiteral("Lagrange Factor "));
    EXPECT_EQ(find<QLineEdit>(form, "TimeStampTimeEdit")->maxLength(), 8);
    EXPECT_EQ(find<QLineEdit>(form, "TimeStampTimeEdit")->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(items(find<QComboBox>(form, "FrameRateComboBox1")),
              (QStringList{"23.976 (NTSC)", "24.0", "25.0  (PAL)", "29.97 (NTSC)", "30.0"}));
    EXPECT_EQ(find<QComboBox>(form, "ABRComboBox")->count(), 14);
    EXPECT_EQ(find<QComboBox>(form, "AngleComboBox")->count(), 16);
    auto *tabs = find<QTabWidget>(form, "OutputPageControl");
    QStringList tab_texts;
    for (int i = 0; i < tabs->count(); ++i)
        tab_texts << tabs->tabText(i);
    EXPECT_EQ(tab_texts,
              (QStringList{"Generial", "Video", "Audio", "Advance Video", "Codec 1", "Codec 2", "Codec 3"}));
    auto *pages = find<QTabWidget>(form, "OptionPageControl");
    EXPECT_EQ(pages->count(), 4);
    // The page tabs are hidden. Only Next and Back move between pages.
    EXPECT_FALSE(pages->tabBar()->isVisibleTo(pages));
    // Checks that the picture label carries a pixmap.
    EXPECT_NE(form.findChild<QLabel *>(QStringLiteral("PicturePanel"))->pixmap().isNull(), true);
}

TEST(WizardDialog, SourcePageListsTitlesTracksAndSubtitles)
{
    gui_app();
    JobPtr job = make_job();
    // As the expected lists show, the first list gives each title's audio track count and the
    // second its subtitle count, so title 1 has three tracks and two subtitles.
    give_titles(job.get(), {3, 1}, {2, 0});
    job->sourceSettings.title_index = 0;
    TVortaISOOutputOptionForm form(nullptr, job.get());
    EXPECT_EQ(items(find<QComboBox>(form, "SegmentComboBox")), (QStringList{"Title 1", "Title 2"}));
    EXPECT_EQ(items(find<QComboBox>(form, "TrackComboBox")),
              (QStringList{"Audio 1.1", "Audio 1.2", "Audio 1.3"}));
    auto *subs = find<QComboBox>(form, "SubTitleComboBox");
    EXPECT_EQ(items(subs), (QStringList{"None", "Sub 1.1", "Sub 1.2"}));
    // "None" takes index 0, so index 2 is "Sub 1.2", and the job records 2.
    choose(subs, 2);
    find<QLineEdit>(form, "OutputVideoFileEdit")->setText("/tmp/out.avi");
    // Emitting editingFinished commits the name as if the user had left the field. Finish refuses
    // an empty name.
    emit find<QLineEdit>(form, "OutputVideoFileEdit")->editingFinished();
    find<QPushButton>(form, "FinishBtn")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(job->sourceSettings.subtitle, 2);
}

TEST(WizardDialog, SourcePageOfTheGeneratedNtscDisc)
{
    gui_app();
    const std::vector<unsigned char> ifo =
        testfx::read_file(testfx::fixture_path("ntsc/VIDEO_TS/VTS_01_0.IFO"));
    ASSERT_FALSE(ifo.empty());
    JobPtr job = make_job();
    // Parses the title table from a fixture disc, so the expected lists come from real IFO data.
    ASSERT_TRUE(ifo_read_title_table(ifo.data(), ifo.size(), &job->titleTable));
    ASSERT_GT(job->titleTable.count, 0);
    TVortaISOOutputOptionForm form(nullptr, job.get());
    // The subtitle list starts with "None", as the form's own list does.
    QStringList titles, tracks, subtitles{"None"};
    for (int i = 0; i < job->titleTable.count; ++i)
        titles << QString::fromUtf8(job->titleTable.titles[i].label);
    const DvdTitle &t = job->titleTable.titles[0];
    for (int i = 0; i < t.audio_count; ++i)
        tracks << QString::fromUtf8(t.audio_labels[i]);
    for (int i = 0; i < t.subpic_count; ++i)
        subtitles << QString::fromUtf8(t.subpic_labels[i]);
    // Without audio on the fixture, comparing two empty lists would prove nothing.
    EXPECT_GT(tracks.size(), 0);
    EXPECT_EQ(items(find<QComboBox>(form, "SegmentComboBox")), titles);
    EXPECT_EQ(items(find<QComboBox>(form, "TrackComboBox")), tracks);
    EXPECT_EQ(items(find<QComboBox>(form, "SubTitleComboBox")), subtitles);
}

TEST(WizardDialog, NextAndBackMoveBetweenTheTwoPages)
{
    gui_app();
    JobPtr job = make_job();
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    auto *pages = find<QTabWidget>(form, "OptionPageControl");
    auto *next = find<QPushButton>(form, "NextBtn");
    auto *back = find<QPushButton>(form, "BackBtn");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("DVD Output Wizard - Inputting options"));
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    next->click();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("DVD Output Wizard - Outputting options"));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(back->isEnabled());
    // Next on page 1 does nothing, even when the button can be pressed.
    next->setEnabled(true);
    next->click();
    EXPECT_EQ(pages->currentIndex(), 1);
    back->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("DVD Output Wizard - Inputting options"));
    back->setEnabled(true);
    back->click();
    EXPECT_EQ(pages->currentIndex(), 0);
}

TEST(WizardDialog, StartControlOpensItsTabOnce)
{
    gui_app();
    struct Case {
        const char *control;
        int page;
        const char *tab;
    };
    const Case cases[] = {{"SampleRateComboBox", 1, "Audio"},
                          {"FrameRateComboBox", 1, "Video"},
                          {"FrameSizeComboBox", 1, "Video"},
                          {"", 0, "Generial"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        JobPtr job = preset_job("MPEG-2 Video Format");
        TVortaISOOutputOptionForm form(nullptr, job.get());
        // An empty control leaves FStartControl unset, so the dialog opens on page 0 and the
        // "Generial" tab.
        if (c.control[0])
            form.FStartControl = form.control(c.control);
        show_active(form);
        auto *pages = find<QTabWidget>(form, "OptionPageControl");
        auto *tabs = find<QTabWidget>(form, "OutputPageControl");
        EXPECT_EQ(pages->currentIndex(), c.page);
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QString::fromLatin1(c.tab));
        EXPECT_EQ(find<QPushButton>(form, "NextBtn")->isEnabled(), c.page == 0);
        EXPECT_EQ(find<QPushButton>(form, "BackBtn")->isEnabled(), c.page == 1);
        EXPECT_EQ(form.windowTitle(), c.page ? QStringLiteral("DVD Output Wizard - Outputting options")
                                             : QStringLiteral("DVD Output Wizard - Inputting options"));
        if (c.control[0]) {
            QWidget *focused = QApplication::focusWidget();
            // Focus may land on a child of the control, so walk up to check it is the control or
            // inside it.
            while (focused && focused != form.control(c.control))
                focused = focused->parentWidget();
            EXPECT_EQ(focused, form.control(c.control));
        }
        // The start control is cleared once used, which makes the jump happen only once.
        EXPECT_EQ(form.FStartControl, nullptr);
        // A second show does not jump again.
        find<QPushButton>(form, "BackBtn")->click();
        form.hide();
        show_active(form);
        EXPECT_EQ(pages->currentIndex(), 0);
    }
}

// Holds the job's state from before the dialog, for comparison afterwards. options is filled by
// convopt_init and convopt_copy and released with convopt_free_members. source and output are
// copied member-wise.
struct JobSnapshot {
    ConvertOptions options;
    SourceSettings source;
    OutputSettings output;
    explicit JobSnapshot(const _VOB_INFO &job) : source(job.sourceSettings), output(job.outputSettings)
    {
        convopt_init(&options);
        convopt_copy(&options, &job.options);
    }
    ~JobSnapshot() { convopt_free_members(&options); }
};

void expect_same_output(const OutputSettings &a, const OutputSettings &b)
{
    EXPECT_STREQ(a.outputName, b.outputName);
    EXPECT_STREQ(a.aviCodecName, b.aviCodecName);
    EXPECT_EQ(std::memcmp(a.aviCodecInfo, b.aviCodecInfo, sizeof a.aviCodecInfo), 0);
    // Packs the int32 fields into arrays so one memcmp compares all thirteen. A failure does not
    // name the field.
    const int32_t fa[] = {a.outputType,  a.videoKbps,  a.audioKbpsChoice, a.quality,      a.videoWidth,
                          a.videoHeight, a.aspectMode, a.typePresetWord,  a.videoEnabled, a.aviAudioChoice,
                          a.splitSizeMb, a.splitMode,  a.secondPass};
    const int32_t fb[] = {b.outputType,  b.videoKbps,  b.audioKbpsChoice, b.quality,      b.videoWidth,
                          b.videoHeight, b.aspectMode, b.typePresetWord,  b.videoEnabled, b.aviAudioChoice,
                          b.splitSizeMb, b.splitMode,  b.secondPass};
    EXPECT_EQ(std::memcmp(fa, fb, sizeof fa), 0);
    // Exact equality holds here because the double is only copied, never computed.
    EXPECT_EQ(a.typePresetReal, b.typePresetReal);
}

TEST(WizardDialog, FinishWithoutANameKeepsTheDialogOpenAndTheJob)
{
    gui_app();
    FakeHost host;
    // Installs the fake host, so message boxes are recorded instead of shown.
    ScopedHost installed(host);
    JobPtr job = preset_job("VideoCD Format");
    JobSnapshot before(*job);
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    auto *name = find<QLineEdit>(form, "OutputVideoFileEdit");
    // Moves away from where the name field lies, to check that the error brings it back.
    find<QPushButton>(form, "NextBtn")->click();
    find<QTabWidget>(form, "OutputPageControl")->setCurrentIndex(1);
    find<QPushButton>(form, "BackBtn")->click();
    type_and_leave(name, "");
    find<QPushButton>(form, "FinishBtn")->click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, "The output filename is empty. Please input the output filename!");
    EXPECT_EQ(host.boxes()[0].caption, "ERROR");
    EXPECT_EQ(host.boxes()[0].type, MB_OK);
    EXPECT_EQ(host.boxes()[0].owner, window_handle(&form));
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    // The error brings the output page and its first tab forward and focuses the name field.
    EXPECT_EQ(find<QTabWidget>(form, "OptionPageControl")->currentIndex(), 1);
    EXPECT_EQ(find<QTabWidget>(form, "OutputPageControl")->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), name);
    // A refused Finish writes nothing into the job.
    EXPECT_EQ(option_differences(job->options, before.options), kNoDifference);
    // Compares the whole source record byte for byte.
    EXPECT_EQ(std::memcmp(&job->sourceSettings, &before.source, sizeof before.source), 0);
    expect_same_output(job->outputSettings, before.output);

    // Typed and confirmed with Enter, the name reaches the record before Finish reads it.
    name->setFocus();
    QTest::keyClicks(name, "/video/out.mpg");
    // Enter confirms the edit and accepts the dialog. The box count stays at one, so no second
    // error was raised.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(job->options.outputFileName, "/video/out.mpg");
}

TEST(WizardDialog, FinishWritesTheLegacyValuesAndTheFrameSize)
{
    gui_app();
    struct Case {
        int type;
        int typePresetWord;
        double typePresetReal;
    };
    // Output types 0 and 1 get the fixed pairs 20/1.4 and 112/5.6. For type 2 the expected pair
    // equals the 77 and 9.25 set below, so those values pass through unchanged.
    for (const Case &c : {Case{0, 20, 1.4}, Case{1, 112, 5.6}, Case{2, 77, 9.25}}) {
        SCOPED_TRACE(c.type);
        JobPtr job = preset_job("Super VideoCD Format");
        OutputSettings &os = job->outputSettings;
        os.outputType = c.type;
        os.typePresetWord = 77;
        os.typePresetReal = 9.25;
        // Finish zeroes the first two bytes of the codec info and names the codec "None", while
        // bytes 3 and 4 survive.
        os.aviCodecInfo[0] = 1, os.aviCodecInfo[1] = 2, os.aviCodecInfo[2] = 3, os.aviCodecInfo[3] = 4;
        std::strcpy(os.aviCodecName, "Xvid");
        os.aviAudioChoice = 0;
        os.videoEnabled = 0;
        TVortaISOOutputOptionForm form(nullptr, job.get());
        form.show();
        find<QPushButton>(form, "FinishBtn")->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(os.outputType, c.type);
        EXPECT_EQ(os.typePresetWord, c.typePresetWord);
        EXPECT_EQ(os.typePresetReal, c.typePresetReal);
        // The frame size Finish writes for the Super VideoCD preset.
        EXPECT_EQ(os.videoWidth, 480);
        EXPECT_EQ(os.videoHeight, 480);
        EXPECT_EQ(os.videoEnabled, 1);  // "Disable" audio and no video would leave nothing
        EXPECT_STREQ(os.aviCodecName, "None");
        EXPECT_EQ(os.aviCodecInfo[0], 0);
        EXPECT_EQ(os.aviCodecInfo[1], 0);
        EXPECT_EQ(os.aviCodecInfo[2], 3);
        EXPECT_EQ(os.aviCodecInfo[3], 4);
        EXPECT_EQ(os.aviAudioChoice, 0);
        // The job holds its own copy: the dialog's texts may change after Finish.
        form.wizard().working().outputFileName = "changed";
        form.wizard().working().title = "changed";
        EXPECT_NE(job->options.outputFileName, "changed");
        EXPECT_FALSE(job->options.title.has_value());
    }
}

TEST(WizardDialog, CancelAfterEditsChangesOnlyAnOutOfRangeTitle)
{
    gui_app();
    JobPtr job = preset_job("MPEG-2 Video Format");
    give_titles(job.get(), {2, 2}, {1, 1});
    // Index 5 is beyond the two titles. Opening the dialog resets it to 0, the one change that
    // Cancel keeps.
    job->sourceSettings.title_index = 5;
    job->sourceSettings.audio_track = 1;
    JobSnapshot before(*job);
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    EXPECT_EQ(job->sourceSettings.title_index, 0);
    choose(find<QComboBox>(form, "SegmentComboBox"), 1);
    choose(find<QComboBox>(form, "SubTitleComboBox"), 1);
    find<QCheckBox>(form, "DolbyCheckBox")->click();
    find<QPushButton>(form, "NextBtn")->click();
    type_and_leave(find<QLineEdit>(form, "TitileEdit"), "A title");
    find<QCheckBox>(form, "IntraFrameCheckBox")->click();
    // The click reaches the dialog's working copy, while the job stays untouched until Finish.
    EXPECT_EQ(form.wizard().working().intraOnly, 1);
    find<QPushButton>(form, "CancelBtn")->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(option_differences(job->options, before.options), kNoDifference);
    SourceSettings expected = before.source;
    expected.title_index = 0;
    EXPECT_EQ(std::memcmp(&job->sourceSettings, &expected, sizeof expected), 0);
    expect_same_output(job->outputSettings, before.output);
}

TEST(WizardDialog, BuildingAndShowingWriteNothing)
{
    gui_app();
    // Each preset comes with an optional target, and a null target is allowed.
    for (const auto &[profile, target] : every_preset()) {
        SCOPED_TRACE(std::string(profile) + " " + (target ? target : ""));
        JobPtr job = preset_job(profile, target);
        JobSnapshot before(*job);
        TVortaISOOutputOptionForm form(nullptr, job.get());
        show_active(form);
        find<QPushButton>(form, "NextBtn")->click();
        auto *tabs = find<QTabWidget>(form, "OutputPageControl");
        // Makes every tab current in turn, so any work done when a tab is shown runs before the
        // comparison.
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setCurrentIndex(i);
        // Neither the working copy nor the job may differ from the snapshot.
        EXPECT_EQ(option_differences(form.wizard().working(), before.options), kNoDifference);
        EXPECT_EQ(option_differences(job->options, before.options), kNoDifference);
    }
}

TEST(WizardDialog, NoOverlapAndNoClippedCaptionOnAnyPageOrTab)
{
    gui_app();
    JobPtr job = preset_job("AVI - Audio-Video Interleaved");
    give_titles(job.get(), {2}, {1});
    TVortaISOOutputOptionForm form(nullptr, job.get());
    show_active(form);
    check_layout(&form, "page 0");
    find<QPushButton>(form, "NextBtn")->click();
    auto *tabs = find<QTabWidget>(form, "OutputPageControl");
    // Only the current tab's widgets are visible, so each tab is made current before its layout is
    // checked.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Lets the tab switch finish laying out before geometry is read.
        QApplication::processEvents();
        check_layout(&form, tabs->tabText(i).toStdString());
    }
}

}  // namespace

#include <QTimer>

#include "app/window_factory.h"

namespace {

TEST(WizardDialog, TheWindowFactoryOpensItOnAJob)
{
    gui_app();
    FakeHost host;
    ScopedHost installed(host);
    JobPtr job = preset_job("MPEG-2 Video Format");
    for (const char *button : {"CancelBtn", "FinishBtn"}) {
        SCOPED_TRACE(button);
        QString tab;
        // run_output_wizard blocks in the dialog's modal loop. A zero-delay timer fires inside
        // that loop to note the tab and press the button.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TVortaISOOutputOptionForm *>(QApplication::activeModalWidget());
            // A failed ASSERT here returns only from the lambda, not from the test.
            ASSERT_NE(form, nullptr);
            auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("OutputPageControl"));
            // The start control "SampleRateComboBox" must have opened the Audio tab before any
            // click.
            tab = tabs->tabText(tabs->currentIndex());
            form->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        });
        const bool ok =
            window_factory().run_output_wizard(nullptr, job.get(), QStringLiteral("SampleRateComboBox"));
        // The factory returns true only when the dialog ends with Finish.
        EXPECT_EQ(ok, std::string(button) == "FinishBtn");
        EXPECT_EQ(tab, QStringLiteral("Audio"));
    }
}

}  // namespace
