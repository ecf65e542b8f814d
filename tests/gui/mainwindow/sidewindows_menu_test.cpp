// The main window's start-up steps for the codec log and the skin, and its menu entries for the
// codec log window, the skin chooser and the About box, with the program's own windows.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

extern "C" {
#include <libavutil/log.h>
}

#include "app/aboutform.h"
#include "app/codeclogform.h"
#include "app/selskinform.h"
#include "app/skins.h"
#include "convert/codec_log.h"
#include "window_fixture.h"

namespace guitest {
namespace {

// Walks SkinNameTable up to its entry with a null name and compares names case-sensitively; an
// unknown name yields an empty string, so the style-sheet checks then expect no sheet at all.
QString sheet_of(const char *name)
{
    for (int i = 0; SkinNameTable[i].name; ++i)
        if (qstrcmp(SkinNameTable[i].name, name) == 0)
            return skin_style_sheet(SkinNameTable[i]);
    return QString();
}

// The real windows, not the fixture's stand-ins.
class SideWindows : public MainWindow
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        window_factory_install(nullptr);
    }
    // Reads the stored "SkinName" setting, giving an empty string when none is stored.
    QString storedSkin() { return SettingsStore().read(QStringLiteral("SkinName")).value_or(QString()); }

    // Runs `answer` on the modal window the menu entry opens, then triggers the entry.
    template <typename Window>
    void with_modal(const char *entry, std::function<void(Window *)> answer)
    {
        bool seen = false;
        // trigger() blocks inside the modal window's event loop, so this zero-delay timer fires
        // only once that window is active; `seen` is captured by reference, which holds because
        // the lambda runs before with_modal returns.
        QTimer::singleShot(0, [&] {
            auto *w = qobject_cast<Window *>(QApplication::activeModalWidget());
            // A failed ASSERT here leaves only the lambda, so `seen` stays false and the check
            // after trigger() names the entry.
            ASSERT_NE(w, nullptr);
            seen = true;
            answer(w);
            // The answer may already have closed the window; otherwise reject() ends its modal
            // loop so that trigger() returns.
            if (w->isVisible())
                w->reject();
        });
        action(entry)->trigger();
        EXPECT_TRUE(seen) << entry;
    }
};

TEST_F(SideWindows, StartUpFillsTheCodecLogSlotsAndLoadsTheSkin)
{
    // Emptying both slots first shows that open() itself fills them.
    codec_log_set_capture(nullptr);
    codec_log_set_saved(nullptr);
    open();
    EXPECT_EQ(codec_log_capture(), &capture_codec_log);
    EXPECT_EQ(codec_log_saved(), &av_log_default_callback);
    // Without a stored skin, one of the two tick-count defaults is loaded and written.
    const QString skin = storedSkin();
    EXPECT_TRUE(skin == QStringLiteral("Morden") || skin == QStringLiteral("Green Morph"))
        << skin.toStdString();
    EXPECT_EQ(qApp->styleSheet(), sheet_of(skin.toLatin1().constData()));
    form.reset();

    // Stored in lower case, the name is matched to the table's spelling "Sport", and that spelling
    // is written back.
    SettingsStore().write(QStringLiteral("SkinName"), QStringLiteral("sport"));
    open();
    EXPECT_EQ(storedSkin(), QStringLiteral("Sport"));
    EXPECT_EQ(qApp->styleSheet(), sheet_of("Sport"));
}

TEST_F(SideWindows, ViewCodecLogsOpensOneWindowThatLivesWithTheMainWindow)
{
    open();
    codec_log_clear();
    // Only this one line goes through the capture hook; the default callback is put back at once
    // so that later logging is not captured.
    av_log_set_callback(capture_codec_log);
    av_log(nullptr, AV_LOG_ERROR, "bad option\n");
    av_log_set_callback(av_log_default_callback);

    action("ViewCodecLogs1")->trigger();
    QPointer<TQuonVideoLogForm> logWindow = form->LogWindowField();
    ASSERT_FALSE(logWindow.isNull());
    EXPECT_TRUE(logWindow->isVisible());
    EXPECT_FALSE(logWindow->isModal());
    auto *memo = logWindow->findChild<QPlainTextEdit *>(QStringLiteral("VideoCodecMemo"));
    ASSERT_NE(memo, nullptr);
    // The captured line shows without its trailing newline.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("bad option"));

    // Closing only hides the window, so the second trigger shows the same object.
    logWindow->close();
    action("ViewCodecLogs1")->trigger();
    EXPECT_EQ(form->LogWindowField(), logWindow.data());
    EXPECT_TRUE(logWindow->isVisible());

    form.reset();
    // The QPointer turns null once the window is destroyed, which shows it dies with the main
    // window.
    EXPECT_TRUE(logWindow.isNull());
    // Clears the captured text so it does not reach later tests.
    codec_log_clear();
}

TEST_F(SideWindows, ChangeSkinOpensTheChooserAndTheClickedSkinIsStored)
{
    open();
    with_modal<TQuonSelSkinForm>("Skin1", [](TQuonSelSkinForm *chooser) {
        auto *list = chooser->findChild<QListWidget *>(QStringLiteral("SkinListBox"));
        ASSERT_NE(list, nullptr);
        // The chooser opens with no row selected, even with a skin stored.
        EXPECT_EQ(list->currentRow(), -1);
        QListWidgetItem *sport = list->findItems(QStringLiteral("Sport"), Qt::MatchExactly).value(0);
        ASSERT_NE(sport, nullptr);
        // The click goes to the viewport at the centre of the item's rectangle, both in viewport
        // coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(sport).center());
        QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("bsSkinButton1")), Qt::LeftButton);
    });
    EXPECT_EQ(storedSkin(), QStringLiteral("Sport"));
    EXPECT_EQ(qApp->styleSheet(), sheet_of("Sport"));
}

TEST_F(SideWindows, AboutOpensTheAboutBox)
{
    open();
    with_modal<TAboutForm>("About1", [](TAboutForm *about) {
        EXPECT_EQ(about->windowTitle(), QStringLiteral("Quondrel"));
        EXPECT_FALSE(about->windowIcon().isNull());
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        // The button has already closed the box, so with_modal's reject() is skipped.
        EXPECT_FALSE(about->isVisible());
    });
}

}  // namespace
}  // namespace guitest
