// The option tabs driven through their widgets: type, leave the control, then read the record,
// the boxes shown and where the focus is.

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <ctime>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "app/qt_host.h"
#include "app/shell.h"
#include "app/wizard/spinedit.h"
#include "wizard_gui.h"

namespace {

// Fixture that opens a wizard form for a preset job and drives its option tabs; every test starts
// on the MPEG-2 preset, and tests that need another preset call open() again.
class WizardTabs : public ::testing::Test
{
protected:
    // Each call replaces the job and the form, so earlier edits never carry over into the newly
    // opened preset; gui_app() comes first because widgets cannot be built without a QApplication.
    void open(const char *profile, const char *target = nullptr)
    {
        gui_app();
        job = preset_job(profile, target);
        form = std::make_unique<TVortaISOOutputOptionForm>(nullptr, job.get());
        show_active(*form);
        // The form is shown and made active before NextBtn is pressed, so that focus changes from
        // typing and Tab behave as they would for a user.
        find<QPushButton>(*form, "NextBtn")->click();
    }
    void SetUp() override { open("MPEG-2 Video Format"); }
    // The wizard's working record, which the tests read after each commit and sometimes set
    // directly to prepare a case.
    ConvertOptions &r() { return form->wizard().working(); }
    template <class W = QWidget>
    W *w(const char *name)
    {
        // Controls are looked up through the form's own control() rather than findChild, so a
        // missing name fails here with the name in the message.
        auto *widget = qobject_cast<W *>(form->control(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Shows the tab that holds a control.
    void reveal(QWidget *control)
    {
        auto *tabs = find<QTabWidget>(*form, "OutputPageControl");
        // Walks up from the control until it meets a page of the tab widget; hidden pages hold
        // hidden controls, which cannot take focus or key events.
        for (QWidget *p = control; p; p = p->parentWidget())
            if (tabs->indexOf(p) >= 0)
                tabs->setCurrentWidget(p);
    }
    std::vector<std::string> type(const char *name, const QString &text)
    {
        // The host is cleared first, so the returned list holds only the boxes raised by this one
        // typing and leaving.
        host.clear();
        reveal(w(name));
        type_and_leave(w(name), text);
        return host.texts();
    }
    std::vector<std::string> click(const char *name, bool checked)
    {
        host.clear();
        auto *box = w<QCheckBox>(name);
        reveal(box);
        // Clicks only when the state differs, so asking for the current state raises no event and
        // returns no box.
        if (box->isChecked() != checked)
            box->click();
        return host.texts();
    }
    void choose_text(const char *name, const QString &text)
    {
        auto *c = w<QComboBox>(name);
        reveal(c);
        c->setFocus();
        choose(c, item_index(c, text));
    }
    // Enters and leaves a control without changing it.
    void pass_through(const char *name)
    {
        reveal(w(name));
        // Focus and Tab with no typing in between, so the control's leave handler runs on the text
        // the control already shows.
        w(name)->setFocus();
        QTest::keyClick(w(name), Qt::Key_Tab);
    }
    bool focused(const char *name)
    {
        // Checks the focus widget and all of its parents, because a combo box or spin edit gives
        // focus to an inner line edit rather than taking it itself.
        for (QWidget *f = QApplication::focusWidget(); f; f = f->parentWidget())
            if (f == form->control(name))
                return true;
        return false;
    }
    QString text(const char *name)
    {
        QWidget *c = form->control(name);
        if (auto *combo = qobject_cast<QComboBox *>(c))
            return combo->currentText();
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(c))
            return spin->text();
        // Any control that is neither a combo box nor a spin box is read as a line edit.
        return static_cast<QLineEdit *>(c)->text();
    }

    // host is declared before installed and form is declared after both, so the form is destroyed
    // first, while the fake host is still installed.
    FakeHost host;
    ScopedHost installed{host};
    JobPtr job;
    std::unique_ptr<TVortaISOOutputOptionForm> form;
};

// An empty list of box texts, meaning that no message box was raised.
const std::vector<std::string> kNoBox;
using Boxes = std::vector<std::string>;

TEST_F(WizardTabs, GenerialTab)
{
    struct OpenedFolders : Shell {
        std::vector<QString> folders;
        void open_url(const QUrl &url, Failed) override { folders.push_back(url.toLocalFile()); }
    } shell_fake;
    shell_install(&shell_fake);
    // Each output name with the folder that GotoFolderBtn should open; a relative name resolves
    // against the current directory, and an empty name opens nothing.
    const std::pair<const char *, QString> folders[] = {
        {"/video/out.mpg", "/video"}, {"/out.mpg", "/"}, {"out.mpg", QDir::currentPath()}, {"", QString()}};
    for (const auto &[name, folder] : folders) {
        shell_fake.folders.clear();
        type("OutputVideoFileEdit", QString::fromUtf8(name));
        EXPECT_EQ(r().outputFileName, name);
        w<QPushButton>("GotoFolderBtn")->click();
        // A null folder means the button must not call open_url at all.
        EXPECT_EQ(shell_fake.folders, folder.isNull() ? std::vector<QString>{} : std::vector<QString>{folder})
            << name;
    }
    shell_install(nullptr);

    click("FSCheckBox", true);
    type("FSSpinEdit", "700");
    EXPECT_EQ(r().sizeLimitKb, 700);
    // Unchecking the box zeroes the limit and disables the spin edit, but the spin keeps 700, so
    // checking it again restores 700 without any retyping.
    click("FSCheckBox", false);
    EXPECT_EQ(r().sizeLimitKb, 0);
    EXPECT_FALSE(w("FSSpinEdit")->isEnabled());
    click("FSCheckBox", true);
    EXPECT_EQ(r().sizeLimitKb, 700);

    type("TitileEdit", "Holiday");
    EXPECT_EQ(r().title, std::optional<std::string>("Holiday"));
    // An emptied title stays set as an empty string rather than becoming unset.
    type("TitileEdit", "");
    EXPECT_EQ(r().title, std::optional<std::string>(""));

    // Only passing through the time edit must leave the timestamp at 0.
    pass_through("TimeStampTimeEdit");
    EXPECT_EQ(r().timestamp, 0);
    type("TimeStampTimeEdit", "12:34:56");
    // A typed time is combined with today's date in local time, so the test compares the hour,
    // minute and second plus the day of the year against now.
    const time_t stamp = static_cast<time_t>(r().timestamp), now = time(nullptr);
    struct tm got {
    }, today{};
    localtime_r(&stamp, &got);
    localtime_r(&now, &today);
    EXPECT_EQ(std::vector<int>({got.tm_hour, got.tm_min, got.tm_sec, got.tm_yday}),
              std::vector<int>({12, 34, 56, today.tm_yday}));
}

TEST_F(WizardTabs, VideoTabValues)
{
    struct Case {
        const char *text;
        int expected;
        bool refused;
    };
    // Typed values are in thousands: "1150" becomes 1150000. Text that is refused leaves the last
    // accepted value in the record and keeps the focus on the combo box.
    for (const Case &c : {Case{"1150", 1150000, false}, Case{"abc", 1150000, true}, Case{"0", 1150000, true},
                          Case{"", 1150000, true}, Case{"-5", -5000, false}}) {
        SCOPED_TRACE(c.text);
        const Boxes boxes = type("BitrateComboBox", c.text);
        EXPECT_EQ(boxes, c.refused ? Boxes{"Invalid Video Bitrate!"} : kNoBox);
        EXPECT_EQ(r().videoBitrate, c.expected);
        if (c.refused) {
            // After a refusal the focus must stay on the control whose text was refused.
            EXPECT_TRUE(focused("BitrateComboBox"));
        }
    }
    click("MBCheckBox", true);
    type("MBSpinEdit", "300");
    EXPECT_EQ(r().rcMinRate, 300000);
    // Unchecking zeroes rcMinRate; checking again writes the spin's 300 back as 300000.
    click("MBCheckBox", false);
    EXPECT_EQ(r().rcMinRate, 0);
    click("MBCheckBox", true);
    EXPECT_EQ(r().rcMinRate, 300000);

    click("BufSizeCheckBox", true);
    type("BufSizeSpinEdit", "320");
    // The buffer size is scaled by 1024, so typing 320 stores 327680.
    EXPECT_EQ(r().rcBufferSize, 327680);

    // An odd width raises a box and is stored rounded down, so 351 becomes 350 while the height
    // 240 stays unchanged.
    EXPECT_EQ(type("FrameSizeComboBox", "351x240"), Boxes{"Frame size must be a multiple of 2(351x240).\n"});
    EXPECT_EQ(r().frameWidth, 350);
    EXPECT_EQ(r().frameHeight, 240);

    click("AspectCheckBox", true);
    // "16:9" is stored as the ratio 16/9 and shown as "1.78"; passing through or retyping the
    // shown text must not replace the stored ratio with 1.78.
    type("AspectEdit", "16:9");
    EXPECT_EQ(r().aspectRatio, 16.0f / 9.0f);
    EXPECT_EQ(text("AspectEdit"), "1.78");
    pass_through("AspectEdit");
    type("AspectEdit", "1.78");  // retyping what it shows keeps the ratio it stands for
    EXPECT_EQ(r().aspectRatio, 16.0f / 9.0f);
    click("AspectCheckBox", false);
    EXPECT_EQ(r().aspectRatio, 0);
}

TEST_F(WizardTabs, FrameRateAndSizeItemsAreStoredWithoutABox)
{
    for (const char *list : {"FrameRateComboBox", "FrameSizeComboBox"}) {
        auto *c = w<QComboBox>(list);
        for (int i = 0; i < c->count(); ++i) {
            SCOPED_TRACE(c->itemText(i).toStdString());
            host.clear();
            reveal(c);
            c->setFocus();
            choose(c, i);
            QTest::keyClick(c, Qt::Key_Tab);
            EXPECT_EQ(host.texts(), kNoBox);
            if (std::string(list) == "FrameRateComboBox") {
                // The items are expected in this order: 25, 30000/1001, and 24000/1001 frames per
                // second, compared as the record's numerator divided by its base.
                const double rate = double(r().frameRateNum) / r().frameRateBase;
                const double rates[] = {25.0, 30000.0 / 1001, 24000.0 / 1001};
                EXPECT_EQ(rate, rates[i]);
            } else {
                int width = 0, height = 0;
                // Frame size items start with WIDTHxHEIGHT, which sscanf reads to get the width
                // and height that the record should hold.
                ASSERT_EQ(std::sscanf(c->itemText(i).toUtf8().constData(), "%dx%d", &width, &height), 2);
                EXPECT_EQ(r().frameWidth, width);
                EXPECT_EQ(r().frameHeight, height);
            }
        }
    }
}

TEST_F(WizardTabs, TargetReloadsEveryTab)
{
    // Earlier edits to scan offset and bitrate must be overwritten when a new target is chosen,
    // since choosing a target reloads the values on every tab.
    open("Super VideoCD Format");
    click("ScanOffsetCheckBox", false);
    type("BitrateComboBox", "999");
    choose_text("TargetComboBox", "ntsc-svcd");
    EXPECT_EQ(text("FrameSizeComboBox"), "480x480 - SVCD compliant NTSC");
    EXPECT_EQ(text("BitrateComboBox"), "2040");
    EXPECT_EQ(text("MaxbrSpinEdit"), "2516");
    EXPECT_TRUE(w<QCheckBox>("ScanOffsetCheckBox")->isChecked());
    EXPECT_EQ(r().frameHeight, 480);
}

TEST_F(WizardTabs, EncoderChoiceNamesTheEncoder)
{
    open("AVI - Audio-Video Interleaved");
    // Choosing an encoder sets both the codec id and the codec name in the record.
    choose_text("VideoCodecComboBox", "mpeg4");
    EXPECT_EQ(r().videoCodecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(r().videoCodecName, "mpeg4");
    choose_text("AudioComboBox", "ac3");
    EXPECT_EQ(r().audioCodecId, AV_CODEC_ID_AC3);
    EXPECT_EQ(r().audioCodecName, "ac3");
}

TEST_F(WizardTabs, AudioTab)
{
    auto *channels = w<QComboBox>("ChannelComboBox");
    reveal(channels);
    channels->setFocus();
    // After "5.1 (5.1)" is chosen and the list is left, the record holds 6 channels and the list's
    // text is rewritten as "6".
    choose(channels, item_index(channels, "5.1 (5.1)"));
    QTest::keyClick(channels, Qt::Key_Tab);
    EXPECT_EQ(r().audioChannels, 6);
    EXPECT_EQ(text("ChannelComboBox"), "6");
    // Text that does not parse as a sample rate is stored as 0 and shown as "0", with no box.
    type("SampleRateComboBox", "abc");
    EXPECT_EQ(r().audioSampleRate, 0);
    EXPECT_EQ(text("SampleRateComboBox"), "0");
    click("QualityCheckBox", false);
    // An unchecked quality box stores -99999.0 in audioQscale.
    EXPECT_EQ(r().audioQscale, -99999.0f);
    click("QualityCheckBox", true);
    type("QualitySpinEdit", "3.5");
    EXPECT_EQ(r().audioQscale, 3.5f);
    EXPECT_EQ(type("AudioBitrateComboBox", "192"), kNoBox);
    EXPECT_EQ(r().audioBitrate, 192000);
    // A zero audio bitrate is refused with a box and keeps the last accepted 192000.
    EXPECT_EQ(type("AudioBitrateComboBox", "0"), Boxes{"Invalid Audio Bitrate!"});
    EXPECT_EQ(r().audioBitrate, 192000);
    type("VolumeSpinEdit", "256");
    EXPECT_EQ(r().volume, 256);
}

TEST_F(WizardTabs, AdvancedVideoAndRateControl)
{
    // 277 is stored multiplied by 118, giving 32686; the same factor turns 31 into 3658 below.
    type("MaxMQSSpinEdit", "277");
    EXPECT_EQ(r().mbLmax, 32686);
    // The field is zeroed so the next check proves that leaving the control writes it again.
    r().mbLmax = 0;
    // Typing 300 raises no box; the control still shows 277, and leaving writes 277's value of
    // 32686 back over the zeroed field.
    EXPECT_EQ(type("MaxMQSSpinEdit", "300"), kNoBox);
    EXPECT_EQ(text("MaxMQSSpinEdit"), "277");
    EXPECT_EQ(r().mbLmax, 32686);
    type("MaxLFSpinEdit", "31");
    EXPECT_EQ(r().lmax, 3658);
    click("SquishCheckBox", false);
    EXPECT_EQ(r().qsquish, 0);
    click("SquishCheckBox", true);
    type("SquishSpinEdit", "99");
    EXPECT_EQ(r().qsquish, 99.0f);

    auto *me = w<QComboBox>("MEComboBox");
    reveal(me);
    me->setFocus();
    // With no item selected, leaving the list stores meMethod 5; choosing "x1" stores 6.
    me->setCurrentIndex(-1);
    QTest::keyClick(me, Qt::Key_Tab);
    EXPECT_EQ(r().meMethod, 5);
    choose_text("MEComboBox", "x1");
    EXPECT_EQ(r().meMethod, 6);

    click("IBiasCheckBox", false);
    // An unchecked intra bias box stores 999999.
    EXPECT_EQ(r().intraQuantBias, 999999);
    type("RCEQEdit", "");
    // An empty rate control equation becomes unset, unlike the title above, which stays an empty
    // string.
    EXPECT_FALSE(r().rcEquation.has_value());
    click("RCOverrideCheckBox", true);
    type("RCOverrideEdit", "0,100,2");
    EXPECT_EQ(r().rcOverrideText, std::optional<std::string>("0,100,2"));
    click("RCOverrideCheckBox", false);
    EXPECT_FALSE(r().rcOverrideText.has_value());

    // bFrames is set to 5 first, so a refused 0 can be seen replacing it: the box is raised, 0 is
    // stored, and the focus stays on the spin edit.
    r().bFrames = 5;
    click("BFramesCheckBox", true);
    EXPECT_EQ(type("BFramesSpinEdit", "0"), Boxes{"Number of B frames must be >= 1 and <= 8"});
    EXPECT_EQ(r().bFrames, 0);
    EXPECT_TRUE(focused("BFramesSpinEdit"));
    EXPECT_EQ(type("BFramesSpinEdit", "3"), kNoBox);
    EXPECT_EQ(r().bFrames, 3);
    // 9 is above the range named in the box text, yet it raises no box and is stored as 8.
    EXPECT_EQ(type("BFramesSpinEdit", "9"), kNoBox);
    EXPECT_EQ(r().bFrames, 8);
    click("BFramesCheckBox", false);
    EXPECT_EQ(r().bFrames, 0);

    click("PFCheckBox", false);
    // An unchecked pixel format box stores -1; choosing "yuvj420p" stores 15.
    EXPECT_EQ(r().pixelFormat, -1);
    click("PFCheckBox", true);
    choose_text("PFComboBox", "yuvj420p");
    EXPECT_EQ(r().pixelFormat, 15);

    r().videoQscale = 0;
    // A zero scale is shown as "off"; passing through must keep it at 0, and typing "off" sets it
    // back to 0.
    EXPECT_EQ(text("ScaleSpinEdit"), "off");
    pass_through("ScaleSpinEdit");
    EXPECT_EQ(r().videoQscale, 0);
    EXPECT_EQ(type("ScaleSpinEdit", "0.5"), kNoBox);
    EXPECT_EQ(r().videoQscale, 0.5f);
    EXPECT_EQ(type("ScaleSpinEdit", "300"), kNoBox);
    // Typing 300 raises no box and stores 225.
    EXPECT_EQ(r().videoQscale, 225.0f);
    EXPECT_EQ(type("ScaleSpinEdit", "off"), kNoBox);
    EXPECT_EQ(r().videoQscale, 0);
}

TEST_F(WizardTabs, CodecOptionTabs)
{
    // The default pairs are taken before any change; toggling, setting and clearing options below
    // must leave them as they were.
    const auto defaults = codec_default_pairs(r());
    click("QPELCheckBox", true);
    // Checking and then unchecking qpel must remove the named option, not leave it stored with an
    // empty value.
    click("QPELCheckBox", false);
    EXPECT_FALSE(convopt_has_named_option(&r(), "qpel"));
    EXPECT_EQ(codec_default_pairs(r()), defaults);
    click("LUMIMaskCheckBox", true);
    type("LUMIMaskSpinEdit", "0.2");
    char value[64];
    ASSERT_TRUE(convopt_get_named_option(&r(), "lumi_mask", value, sizeof value));
    EXPECT_STREQ(value, "0.200000");
    type("LUMIMaskSpinEdit", "0.3");
    ASSERT_TRUE(convopt_get_named_option(&r(), "lumi_mask", value, sizeof value));
    EXPECT_STREQ(value, "0.300000");
    // Retyping lumi_mask must replace its stored value, so exactly one block carries that name.
    size_t pairs = 0;
    for (const _OPT_BLOCK &b : r().codecOptions)
        pairs += std::string(b.name) == "lumi_mask";
    EXPECT_EQ(pairs, 1u);
    // While CMPCheckBox is unchecked the spin edit is disabled, so this typing must store no cmp
    // option.
    type("CMPSpinEdit", "2");  // disabled: the typed text goes nowhere
    click("CMPCheckBox", true);
    type("CMPSpinEdit", "2");
    ASSERT_TRUE(convopt_get_named_option(&r(), "cmp", value, sizeof value));
    EXPECT_STREQ(value, "2");
    click("CMPCheckBox", false);
    EXPECT_FALSE(convopt_has_named_option(&r(), "cmp"));
    click("ACCheckBox", true);
    // Checking the box alone adds an "ac" option whose value is an empty string.
    ASSERT_TRUE(convopt_get_named_option(&r(), "ac", value, sizeof value));
    EXPECT_STREQ(value, "");
    click("SkipFactorCheckBox", true);
    type("SkipFactorSpinEdit", "4");
    EXPECT_EQ(r().frameSkipFactor, 4);
    click("SkipFactorCheckBox", false);
    EXPECT_EQ(r().frameSkipFactor, 0);
    type("DCSpinEdit", "10");
    EXPECT_EQ(r().dcPrecision, 10);
    EXPECT_EQ(codec_default_pairs(r()), defaults);
}

// A box that takes the focus, as a real one does: leaving the control raises its event again.
class FocusTakingHost : public FakeHost
{
public:
    QWidget *takeFocusTo = nullptr;
    int message_box(WindowHandle owner, const char *text, const char *caption, unsigned type) override
    {
        if (takeFocusTo) {
            takeFocusTo->setFocus();
            QApplication::processEvents();
        }
        return FakeHost::message_box(owner, text, caption, type);
    }
};

TEST_F(WizardTabs, ARefusalShowsOneBoxAndKeepsTheFocus)
{
    // The refusal is run once with a quiet box and once with a box that moves the focus; in both
    // runs exactly one box is raised and the focus returns to the refused control.
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "box takes the focus" : "quiet box");
        FocusTakingHost moving_host;
        ScopedHost over(moving_host);
        if (moving)
            moving_host.takeFocusTo = form->control("FrameSizeComboBox");
        reveal(w("BitrateComboBox"));
        type_and_leave(w("BitrateComboBox"), "0");
        ASSERT_EQ(moving_host.boxes().size(), 1u);
        // The box belongs to the form's window and has the caption "ERROR".
        EXPECT_EQ(moving_host.boxes()[0].owner, window_handle(form.get()));
        EXPECT_EQ(moving_host.boxes()[0].caption, "ERROR");
        EXPECT_TRUE(focused("BitrateComboBox"));

        moving_host.clear();
        // In the second half the box moves focus back onto the bitrate combo, which has just
        // accepted "0" as unchanged text, yet only the frame size box may appear.
        moving_host.takeFocusTo = moving ? form->control("BitrateComboBox") : nullptr;
        reveal(w("FrameSizeComboBox"));
        type_and_leave(w("FrameSizeComboBox"), "huge");
        EXPECT_EQ(moving_host.texts(), Boxes{"Incorrect frame size(huge).\n"});
        EXPECT_TRUE(focused("FrameSizeComboBox"));
    }
}

TEST_F(WizardTabs, PadAndCropEdits)
{
    struct Case {
        const char *text;
        bool ok;
        std::vector<int> values;
    };
    // Four numbers split by semicolons are stored left, top, right, bottom. Three fields are
    // refused and keep the previous values. Non-numbers are stored as 0, and any fields after the
    // fourth are dropped.
    const Case cases[] = {{"8;0;8;0", true, {8, 0, 8, 0}},
                          {"10;20;30", false, {8, 0, 8, 0}},
                          {"a;b;c;d", true, {0, 0, 0, 0}},
                          {"1;2;3;4;5", true, {1, 2, 3, 4}}};
    for (const bool pad : {true, false}) {
        const char *edit = pad ? "PadEdit" : "CropEdit";
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(edit) + " " + c.text);
            const Boxes boxes = type(edit, c.text);
            EXPECT_EQ(boxes, c.ok ? kNoBox : Boxes{pad ? "Invalidate Pad value!" : "Invalidate Crop value!"});
            const std::vector<int> got =
                pad ? std::vector<int>{r().padLeft, r().padTop, r().padRight, r().padBottom}
                    : std::vector<int>{r().cropLeft, r().cropTop, r().cropRight, r().cropBottom};
            EXPECT_EQ(got, c.values);
            if (!c.ok) {
                EXPECT_TRUE(focused(edit));
            }
        }
    }
    choose_text("PadColorComboBox", "Teal");
    // Choosing "Teal" is expected to store the value 0x808000.
    EXPECT_EQ(r().padColor, 0x808000);
}

TEST_F(WizardTabs, RectangleDialogFromThePadButton)
{
    auto *edit = w<QLineEdit>("PadEdit");
    reveal(edit);
    // The edit's text cannot be read as four numbers, and the record is zeroed, so the dialog must
    // open showing zeros.
    edit->setText("not bands");
    r().padLeft = r().padTop = r().padRight = r().padBottom = 0;
    QAction *button = edit->findChild<QAction *>("PadEditButton");
    ASSERT_NE(button, nullptr);

    // Answers the dialog once it runs: reads it, sets values, presses a button.
    std::vector<int> shown_values;
    QString title;
    auto answer = [&](std::vector<int> values, const char *press) {
        // The timer fires once the dialog's modal loop is running, because trigger() blocks until
        // the dialog closes; it records the title and the shown spin values, applies any new
        // values, then presses the named button.
        QTimer::singleShot(0, [&, values, press] {
            QWidget *dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            shown_values.clear();
            const char *spins[] = {"LeftSpinEdit", "TopSpinEdit", "RightSpinEdit", "BottomSpinEdit"};
            for (int i = 0; i < 4; ++i) {
                auto *s = dialog->findChild<TQuonSpinEdit *>(spins[i]);
                shown_values.push_back(static_cast<int>(s->value()));
                if (!values.empty())
                    s->setValue(values[i]);
            }
            dialog->findChild<QPushButton *>(press)->click();
        });
    };
    answer({}, "CancelButton");
    button->trigger();
    EXPECT_EQ(title, "Set Rectangle");
    EXPECT_EQ(shown_values, (std::vector<int>{0, 0, 0, 0}));
    // Cancel leaves the edit's text untouched.
    EXPECT_EQ(edit->text(), "not bands");

    answer({4, 8, 4, 8}, "OkButton");
    button->trigger();
    // OK writes the four values into the edit's text only; the record keeps padLeft 0 until the
    // edit is left.
    EXPECT_EQ(edit->text(), "4;8;4;8");
    EXPECT_EQ(r().padLeft, 0);  // the record follows when the edit is left
    show_active(*form);         // as the window manager gives the owner back its activation
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ((std::vector<int>{r().padLeft, r().padTop, r().padRight, r().padBottom}),
              (std::vector<int>{4, 8, 4, 8}));

    answer({}, "CancelButton");
    button->trigger();
    // When the dialog opens again, it shows the values parsed from the edit's current text.
    EXPECT_EQ(shown_values, (std::vector<int>{4, 8, 4, 8}));
    EXPECT_EQ(host.texts(), kNoBox);
}

TEST_F(WizardTabs, EnteringAndLeavingEveryControlChangesNothing)
{
    // Every preset is opened in turn, and the record after visiting each control is compared with
    // a copy of the job's options.
    for (const auto &[profile, target] : every_preset()) {
        SCOPED_TRACE(std::string(profile) + " " + (target ? target : ""));
        open(profile, target);
        ConvertOptions expected;
        convopt_init(&expected);
        convopt_copy(&expected, &job->options);
        for (auto *text : {&expected.title, &expected.author, &expected.copyright, &expected.comment})
            if (!text->has_value())
                *text = "";
        host.clear();
        auto *tabs = find<QTabWidget>(*form, "OutputPageControl");
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            for (const ControlDef &d : wizard_control_defs()) {
                QWidget *c = form->control(d.name);
                if (!c || !c->isVisible() || !c->isEnabled() || !tabs->widget(t)->isAncestorOf(c))
                    continue;
                // Only the kinds committed on leaving are visited, plus the two combo boxes named
                // here; other lists and check boxes change the record only when activated or
                // clicked.
                const bool leaves = d.kind == ControlKind::Spin || d.kind == ControlKind::Edit ||
                                    d.kind == ControlKind::EditList || d.kind == ControlKind::ButtonEdit ||
                                    d.kind == ControlKind::FileEdit ||
                                    std::string(d.name) == "VideoFormatComboBox" ||
                                    std::string(d.name) == "MEComboBox";
                if (!leaves)
                    continue;
                // Only controls that are visible, enabled and on the current tab are focused,
                // since others cannot take focus or key events.
                c->setFocus();
                // Leaving raises the commit whether or not the toolkit thinks the text changed.
                if (auto *s = qobject_cast<QAbstractSpinBox *>(c))
                    emit s->editingFinished();
                else if (QLineEdit *e = line_edit_of(c))
                    emit e->editingFinished();
                QTest::keyClick(c, Qt::Key_Tab);
            }
        }
        // No box may be raised, and the record must end up equal to the expected copy; the copy's
        // members are then freed.
        EXPECT_EQ(host.texts(), kNoBox);
        EXPECT_EQ(option_differences(r(), expected), kNoDifference);
        convopt_free_members(&expected);
    }
}

}  // namespace
