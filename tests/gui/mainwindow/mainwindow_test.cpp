// The main window offscreen: start-up, adding jobs, and the seams it reaches the user through.
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QScreen>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStatusTipEvent>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <QMessageBox>
#include <QToolButton>
#include <QThread>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/display_check.h"
#include "app/progress_scope.h"
#include "app/skins.h"
#include "common/lang.h"
#include <QAbstractItemView>
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace guitest {
namespace {

TEST_F(MainWindow, StartsCentredWithTheProfiles)
{
    // open returns the main form. It must also be the global VortaDVDMainForm points at.
    TVortaDVDMainForm &w = open();
    EXPECT_EQ(VortaDVDMainForm, &w);
    EXPECT_EQ(w.objectName(), QStringLiteral("VortaDVDMainForm"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Quondrel"));
    EXPECT_EQ(w.size(), QSize(596, 448));
    const QRect screen = w.screen()->availableGeometry();
    // The window's centre may sit at most 1 pixel (Manhattan distance) from the centre of the
    // screen's available area.
    EXPECT_LE((w.geometry().center() - screen.center()).manhattanLength(), 1);

    auto *combo = find<QComboBox>("OutputProfileComboBox");
    const QStringList want = {
        "AVI - Audio-Video Interleaved (*.avi)", "DivX Movie (*.avi)",     "MPEG-1 Video Format (*.mpg)",
        "MPEG-2 Video Format (*.vob)",           "VideoCD Format (*.mpg)", "Super VideoCD Format (*.vob)",
        "MP3 - MPEG Layer-3 Audio (*.mp3)"};
    // The seven profiles in the order the combo lists them. The index of each, such as 3 for
    // MPEG-2, is what later tests compare currentIndex with.
    ASSERT_EQ(combo->count(), want.size());
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_EQ(combo->itemText(i), want[i]);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->maxVisibleItems(), 16);

    EXPECT_FALSE(find<QToolButton>("DeleteBtn")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("PropertyBtn")->isEnabled());
    EXPECT_EQ(list()->headerItem()->text(0), QStringLiteral("DVD File name"));
    EXPECT_EQ(list()->headerItem()->text(3), QStringLiteral("Destination File name"));
    EXPECT_EQ(list()->columnWidth(1), 110);
    EXPECT_TRUE(services.boxes.empty());

    // Hints show in the status panel.
    auto *open_button = find<QToolButton>("bsSkinButton1");
    // Sending the status-tip event directly shows the button's hint without hovering it.
    QStatusTipEvent tip(open_button->statusTip());
    QApplication::sendEvent(open_button, &tip);
    EXPECT_EQ(find<QLabel>("TotalStatusPanel")->text(), QStringLiteral("Open DVD Video Files ..."));
    EXPECT_EQ(find<QToolButton>("ConvertWizBtn")->toolTip(),
              QStringLiteral("Convert All Checked  DVD Video"));
}

// The rightmost column of a picture, left of `limit`, whose pixels are not all of one colour
// between the top and bottom borders; -1 when none.
int last_marked_column(const QImage &image, int limit)
{
    // Columns are scanned from the right, starting just left of limit (clamped to the image's
    // width). In each column, rows 4 to height − 5 are compared with that column's row 4. Example:
    // limit 200 starts at x 199, and the first column with any differing pixel is returned.
    for (int x = std::min(limit, image.width()) - 1; x >= 0; --x)
        for (int y = 4; y < image.height() - 4; ++y)
            if (image.pixel(x, y) != image.pixel(x, 4))
                return x;
    return -1;
}

// The profile combo shows its longest text whole in every skin: drawn at its own width it shows
// the same pixels as drawn with room to spare, and its drop-down list is as wide.
TEST_F(MainWindow, ProfileComboShowsTheLongestProfileWhole)
{
    TVortaDVDMainForm &w = open();
    auto *combo = find<QComboBox>("OutputProfileComboBox");
    // With the strict >, the first of several equally long texts is kept.
    int longest = 0;
    for (int i = 1; i < combo->count(); ++i)
        if (combo->itemText(i).size() > combo->itemText(longest).size())
            longest = i;
    ASSERT_EQ(combo->itemText(longest), QStringLiteral("AVI - Audio-Video Interleaved (*.avi)"));
    // Signals are blocked while the current index changes, so the form's profile handler does not
    // run.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(longest);
    for (int skin = 0; SkinNameTable[skin].name; ++skin) {
        SCOPED_TRACE(SkinNameTable[skin].name);
        ASSERT_TRUE(apply_skin(SkinNameTable[skin]));
        w.show();
        QApplication::processEvents();
        const int width = combo->width();
        const QImage own = combo->grab().toImage();
        // setFixedWidth pins both the minimum and the maximum. Both are put back right after the
        // wide grab.
        combo->setFixedWidth(width + 300);
        const QImage roomy = combo->grab().toImage();
        combo->setMinimumWidth(0);
        combo->setMaximumWidth(QWIDGETSIZE_MAX);
        // The text's end with room to spare, left of where the arrow is then drawn.
        const int textEnd = last_marked_column(roomy, width + 300 - 40);
        ASSERT_GT(textEnd, 100);
        // The text must end at least 16 pixels left of the combo's own width, leaving room for the
        // arrow.
        EXPECT_LT(textEnd, width - 16);
        // Up to the end of the text, the two grabs must match pixel for pixel. A text cut short or
        // elided at the combo's own width would differ there.
        EXPECT_EQ(own.copy(0, 0, textEnd + 1, own.height()), roomy.copy(0, 0, textEnd + 1, roomy.height()));
        combo->showPopup();
        QApplication::processEvents();
        // The open list must be at least as wide as the longest text is long in the combo's font.
        EXPECT_GE(combo->view()->viewport()->width(),
                  combo->fontMetrics().horizontalAdvance(combo->itemText(longest)));
        combo->hidePopup();
        QApplication::processEvents();
    }
    // The first skin is put back, so later tests do not run in the last skin of the table.
    apply_skin(SkinNameTable[0]);
}

TEST_F(MainWindow, LanguageTextThatDoesNotParse)
{
    // A language text the loader rejects. One box with caption ERROR is shown, owned by the form,
    // and the window still opens.
    TVortaDVDMainForm::set_language_source(
        [] { return std::optional<QByteArray>(":+Strings\r\n15 = x y\r\n:-\r\n"); });
    open();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Failed to load language!");
    EXPECT_EQ(services.boxes[0].caption, "ERROR");
    EXPECT_EQ(services.boxes[0].owner, form.get());
    EXPECT_TRUE(form->isVisible());
    // While that form lives, message 15 is empty. Once the form is gone, the built-in text comes
    // back.
    EXPECT_STREQ(lang_message(15), "");
    form.reset();
    EXPECT_STREQ(lang_message(15), "Failed to open IFO");

    // A UTF-16 text with its byte-order mark loads like the 8-bit one.
    const char *ansi = ":+Strings\r\n15 = \"Eigener Text\"\r\n:-\r\n";
    // Bytes FF FE are the little-endian byte-order mark. Each character of the 8-bit text is then
    // followed by a zero byte, making a little-endian UTF-16 copy.
    QByteArray utf16("\xFF\xFE", 2);
    for (const char *c = ansi; *c; ++c)
        utf16.append(*c).append('\0');
    TVortaDVDMainForm::set_language_source([utf16] { return std::optional<QByteArray>(utf16); });
    open();
    // Still one box: the UTF-16 text loaded without a complaint.
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_STREQ(lang_message(15), "Eigener Text");
}

// A damaged IFO opened twice, then another: a box for each open, each naming its file on the line
// below the text.
TEST_F(MainWindow, EveryFailedIfoOpenIsShownWithItsFile)
{
    open();
    const std::string a = tmp / "a/VTS_01_0.IFO", b = tmp / "b/VTS_01_0.IFO";
    for (const std::string &path : {a, b}) {
        fs::create_directories(fs::path(path).parent_path());
        // Each file holds nothing but a short header string, so it cannot be opened as an IFO.
        std::ofstream(path, std::ios::binary) << "DVDVIDEO-VTS";
    }
    // The same file opened twice shows two boxes. Failures are not merged, and no row is made for
    // any of them.
    for (const std::string &path : {a, a, b})
        EXPECT_EQ(add(path), nullptr) << path;
    ASSERT_EQ(services.boxes.size(), 3u);
    EXPECT_EQ(services.boxes[0].text, "Failed to open IFO\n" + a);
    EXPECT_EQ(services.boxes[1].text, "Failed to open IFO\n" + a);
    EXPECT_EQ(services.boxes[2].text, "Failed to open IFO\n" + b);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

// The tool button's hint is text, not a menu caption: one ampersand.
TEST_F(MainWindow, ClipAndConvertHintShowsOneAmpersand)
{
    open();
    auto *clip = find<QToolButton>("ClipBtn");
    EXPECT_EQ(clip->toolTip(), QStringLiteral("Clip & Convert"));
    QStatusTipEvent tip(clip->statusTip());
    QApplication::sendEvent(clip, &tip);
    EXPECT_EQ(find<QLabel>("TotalStatusPanel")->text(), QStringLiteral("Clip & Convert"));
}

// An X display number that no server serves here: neither its socket file nor an X server
// answering on it.
int unserved_x_display()
{
    // The first number, counting down from 4093 to 1001, that has neither a socket file nor a lock
    // file under /tmp. Only these files are checked. -1 when every number is taken.
    for (int n = 4093; n > 1000; --n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return n;
    return -1;
}

// The program started with no display, or with one that cannot be reached: one line of advice and
// status 1, not Qt's abort.
TEST(NoDisplay, TheProgramSaysHowToStartIt)
{
    application();
    const int unserved = unserved_x_display();
    ASSERT_GT(unserved, 0);
    testfx::TempDir runtime;
    struct Case {
        const char *name;
        std::vector<std::pair<QString, QString>>
            env;  // set after DISPLAY, WAYLAND_DISPLAY and the platform are removed
        QString said;
    } cases[] = {
        {"none set", {}, QStringLiteral("(none is set: no DISPLAY or WAYLAND_DISPLAY)")},
        {"an X display nobody serves",
         {{QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(unserved)}},
         QStringLiteral("the one set cannot be reached (DISPLAY=:%1)").arg(unserved)},
        {"a Wayland display nobody serves",
         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
          {QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.path())},
          {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-none")}},
         QStringLiteral("the one set cannot be reached (WAYLAND_DISPLAY=wayland-none)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The three display variables are removed first, so each case sees only its own.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromUtf8(name));
        for (const auto &[name, value] : c.env)
            env.insert(name, value);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUONDREL_PROGRAM_DIR "/quondrel"), {});
        // The program is given up to 60 s to exit.
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);  // no abort, no core
        EXPECT_EQ(program.exitCode(), 1);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Exactly one newline in standard error, so the advice is a single line.
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("Quondrel needs a display"))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("xvfb-run -a bash scripts/run.sh"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("xvfb and xauth"))) << err.toStdString();
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

// The environment variables of a scope, put back as they were when it ends.
class ScopedEnv
{
public:
    // The old value is saved before each change.
    void set(const char *name, const std::string &value)
    {
        keep(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char *name)
    {
        keep(name);
        unsetenv(name);
    }
    // Values are restored in reverse order, so a name changed twice ends with its first saved
    // value. Example: unset DISPLAY (saves ":0"), then set it to ":5" (saves unset). Undoing
    // unsets it, then sets ":0" again.
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void keep(const char *name)
    {
        const char *v = std::getenv(name);
        // Holds whether the variable was set, and its value. An unset variable is stored as false
        // with an empty string.
        saved_.push_back({name, {v != nullptr, v ? v : ""}});
    }
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// An X server of its own (Xvfb) for as long as the object lives; its display number, -1 when it
// did not start.
class OwnXServer
{
public:
    OwnXServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // If fork fails, pid_ is -1 and the parent path runs. With no writer left, the read meets
        // end of file at once and the display stays -1.
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            // The child's standard error goes to /dev/null, so the server's messages stay out of
            // the test's output.
            dup2(null, 2);
            // No reset when the last client leaves: each case connects and leaves again.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   "64x64x24", static_cast<char *>(nullptr));
            // Reached only if the exec fails. The child ends at once, and the parent then reads
            // end of file and reports -1.
            _exit(127);
        }
        // The parent's copy of the write end is closed. The read below can then end at end of file
        // once the child exits without writing.
        close(fds[1]);
        std::string number;
        char ch = 0;
        // The display number arrives as text on the pipe, ended by a newline.
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        display_ = number.empty() ? -1 : std::atoi(number.c_str());
    }
    ~OwnXServer()
    {
        if (pid_ > 0) {
            // The server is stopped and waited for, so no child outlives the test.
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int display() const { return display_; }

private:
    pid_t pid_ = -1;
    int display_ = -1;
};

// A display that answers is taken, and so is another platform than a desktop's; one set but not
// answering is not.
TEST(NoDisplay, ADisplayThatAnswersIsTaken)
{
    OwnXServer x;
    ASSERT_GE(x.display(), 0) << "Xvfb did not start";
    testfx::TempDir runtime;
    const std::string socketPath = runtime / "wayland-test";
    // A listening Unix socket in the temporary folder stands in for a Wayland compositor. Its path
    // is reached either as XDG_RUNTIME_DIR plus the name, or as the whole path.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    // The address is zeroed and the copy is capped at one byte short, so sun_path always ends with
    // a zero.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 4), 0);
    char program[] = "quondrel";
    char *argv[] = {program, nullptr};
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, std::string>> env;
        bool reachable;
    } cases[] = {
        {"an X server that answers", {{"DISPLAY", ":" + std::to_string(x.display())}}, true},
        {"the same server asked for by its platform",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + std::to_string(x.display())}},
         true},
        {"an X display nobody serves", {{"DISPLAY", ":" + std::to_string(unserved_x_display())}}, false},
        {"a Wayland socket that answers",
         {{"QT_QPA_PLATFORM", "wayland"},
          {"XDG_RUNTIME_DIR", runtime.path()},
          {"WAYLAND_DISPLAY", "wayland-test"}},
         true},
        {"a Wayland socket by its path",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", socketPath}},
         true},
        {"the X server for a Wayland platform",
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":" + std::to_string(x.display())}},
         false},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A ScopedEnv per case, so the variables unset and set here are put back before the next
        // case.
        ScopedEnv env;
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.unset(name);
        for (const auto &[name, value] : c.env)
            env.set(name, value);
        // missing_display_text gives an empty text when a display can be reached, and the advice
        // otherwise.
        const std::string said = missing_display_text(1, argv);
        EXPECT_EQ(said.empty(), c.reachable) << said;
    }
    close(listening);
}

// True when the viewport shows the empty-list picture at its place, pixel for pixel.
bool shows_placeholder(QTreeWidget *view)
{
    // Both pictures are converted to ARGB32, so pixel values compare directly.
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage pic = VobListWidget::empty_picture().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint at = VobListWidget::empty_picture_position(view->viewport()->size());
    int opaque = 0, same = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) {
            const QRgb p = pic.pixel(x, y);
            // Only the picture's opaque pixels are compared. Its transparent ones show whatever
            // the viewport draws behind them.
            if (qAlpha(p) != 255)
                continue;
            ++opaque;
            same += shot.pixel(at.x() + x, at.y() + y) == p;
        }
    // At least 1001 opaque pixels are required, so a picture almost wholly transparent cannot
    // match by chance. Every opaque pixel must match.
    return opaque > 1000 && same == opaque;
}

TEST_F(MainWindow, PlaceholderWhileTheListIsEmpty)
{
    open();
    const QPoint at = VobListWidget::empty_picture_position(list()->viewport()->size());
    // The picture is centred in a 220 by 140 box, moved 10 pixels down. Example: a 580 by 300
    // viewport puts it at (180, 90).
    EXPECT_EQ(at.x(), (list()->viewport()->width() - 220) / 2);
    EXPECT_EQ(at.y(), (list()->viewport()->height() - 140) / 2 + 10);
    EXPECT_TRUE(shows_placeholder(list()));
    ASSERT_NE(add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO")), nullptr);
    EXPECT_FALSE(shows_placeholder(list()));
    select({0});
    // Deleting the only row brings the placeholder back.
    form->DeleteMenuItemClick();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_TRUE(shows_placeholder(list()));
}

TEST_F(MainWindow, OpenAnIfoAndCancelTheWizard)
{
    open();
    const std::string ifo = fx("ntsc/VIDEO_TS/VTS_01_0.IFO");
    // The names the fake open dialog returns for the next open.
    windows.open_names = {QString::fromStdString(ifo)};
    action("Open1")->trigger();
    ASSERT_EQ(windows.open_filters.size(), 1u);
    EXPECT_EQ(windows.open_filters[0],
              QStringLiteral("IFO file(*.ifo *.IFO);;VOB file(*.vob *.VOB);;*.*(*)"));
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    // A new row is checked and selected, and the wizard is run once on its job with no starting
    // control.
    EXPECT_EQ(row(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_EQ(text(0, 0), QStringLiteral("VTS_01_0.IFO"));
    EXPECT_EQ(text(0, 1), QStringLiteral("AVI - Audio-Video Interleaved"));
    EXPECT_EQ(text(0, 2), QStringLiteral("00:00:10"));
    EXPECT_EQ(text(0, 3), QStringLiteral("VTS_01_0.avi"));
    ASSERT_EQ(windows.wizard_calls.size(), 1u);
    EXPECT_EQ(windows.wizard_calls[0].job, job(0));
    EXPECT_TRUE(windows.wizard_calls[0].start_control.isEmpty());
    EXPECT_EQ(job(0)->listItem, row(0));
    EXPECT_TRUE(find<QToolButton>("DeleteBtn")->isEnabled());
    EXPECT_TRUE(services.boxes.empty());

    // Cancel in the dialog: nothing.
    action("AddFile1")->trigger();
    // The second command asked the dialog again, but no row was added.
    EXPECT_EQ(windows.open_filters.size(), 2u);
    EXPECT_EQ(list()->topLevelItemCount(), 1);
}

TEST_F(MainWindow, DropsTakeTheFirstLocalFile)
{
    open();
    auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        // A drop reaches the widget that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
    };
    // Three local files in one drop. Only the first, the PAL IFO, becomes a row and gets the
    // wizard.
    drop({QUrl::fromLocalFile(QString::fromStdString(fx("pal/VIDEO_TS/VTS_01_0.IFO"))),
          QUrl::fromLocalFile(QString::fromStdString(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"))),
          QUrl::fromLocalFile(QString::fromStdString(fx("ntsc/VIDEO_TS/VTS_01_1.VOB")))});
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_STREQ(job(0)->sourcePath, fx("pal/VIDEO_TS/VTS_01_0.IFO").c_str());
    EXPECT_EQ(windows.wizard_calls.size(), 1u);
    // A link that is no local file adds nothing and shows no box.
    drop({QUrl(QStringLiteral("https://example.org/VTS_01_0.IFO"))});
    EXPECT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(windows.wizard_calls.size(), 1u);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(MainWindow, VobScanMovesTheGaugeAndClearsIt)
{
    open();
    auto *gauge = find<QProgressBar>("MainGauge");
    auto *panel = find<QLabel>("CapacityText");
    std::vector<QString> texts;
    std::vector<int> values;
    // Each pump during the scan records what the gauge shows at that moment.
    services.on_pump = [&] {
        texts.push_back(gauge->text());
        values.push_back(gauge->value());
    };
    ASSERT_NE(add(fx("ntsc/VIDEO_TS/VTS_01_1.VOB")), nullptr);
    EXPECT_EQ(job(0)->isVobFile, 1);
    EXPECT_EQ(text(0, 0), QStringLiteral("VTS_01_1.VOB"));
    ASSERT_FALSE(texts.empty());
    for (const QString &t : texts)
        EXPECT_TRUE(t.startsWith(QStringLiteral("Scan... "))) << t.toStdString();
    // The values never go down, and they end higher than they began.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.back(), values.front());
    // After the scan, the gauge, its text and the capacity panel are all cleared, and no progress
    // scope is left open.
    EXPECT_EQ(gauge->value(), 0);
    EXPECT_TRUE(gauge->text().isEmpty());
    EXPECT_FALSE(gauge->isTextVisible());
    EXPECT_TRUE(panel->text().isEmpty());
    EXPECT_EQ(ProgressScope::current(), nullptr);
}

TEST_F(MainWindow, SourcesThatGiveNoRow)
{
    open();
    EXPECT_EQ(add(fx("demux/mpeg1.mpg")), nullptr);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].caption, "Quondrel Error");
    EXPECT_FALSE(services.boxes[0].text.empty());

    const std::string dir = tmp.path() + "/";
    // The path is exactly 256 bytes: the folder, then a run of 'a' that fills all but 4 bytes,
    // then ".IFO". That is one over the 255 allowed.
    const std::string too_long = dir + std::string(256 - dir.size() - 4, 'a') + ".IFO";
    EXPECT_EQ(add(too_long), nullptr);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[1].text, "The path is too long (at most 255 bytes): " + too_long);
    EXPECT_EQ(services.boxes[1].caption, "ERROR");
    EXPECT_EQ(services.boxes[1].owner, form.get());
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_TRUE(windows.wizard_calls.empty());
}

TEST_F(MainWindow, LowerCaseCopiesAndNoComboSelection)
{
    const std::string ntsc = fx("ntsc/VIDEO_TS/");
    // Lower-case copies made by symbolic links. The "alone" folder has an IFO and no VOB, so its
    // length reads N/A.
    fs::create_directories(tmp / "copy/video_ts");
    fs::create_directories(tmp / "alone/video_ts");
    fs::create_symlink(ntsc + "VTS_01_0.IFO", tmp / "copy/video_ts/vts_01_0.ifo");
    fs::create_symlink(ntsc + "VTS_01_1.VOB", tmp / "copy/video_ts/vts_01_1.vob");
    fs::create_symlink(ntsc + "VTS_01_0.IFO", tmp / "alone/video_ts/vts_01_0.ifo");
    open();
    // Index -1 leaves the combo with no selection. New jobs still take the AVI profile, as column
    // 1 shows.
    find<QComboBox>("OutputProfileComboBox")->setCurrentIndex(-1);
    ASSERT_NE(add(tmp / "copy/video_ts/vts_01_0.ifo"), nullptr);
    ASSERT_NE(add(tmp / "alone/video_ts/vts_01_0.ifo"), nullptr);
    EXPECT_EQ(text(0, 0), QStringLiteral("vts_01_0.ifo"));
    EXPECT_EQ(text(0, 1), QStringLiteral("AVI - Audio-Video Interleaved"));
    EXPECT_EQ(text(0, 2), QStringLiteral("00:00:10"));
    EXPECT_EQ(text(0, 3), QStringLiteral("vts_01_0.avi"));
    EXPECT_EQ(text(1, 0), QStringLiteral("vts_01_0.ifo"));
    EXPECT_EQ(text(1, 2), QStringLiteral("N/A"));
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(MainWindow, OpenDvdRootOneWizardPerDisc)
{
    const std::string ntsc = fx("ntsc/VIDEO_TS/"), pal = fx("pal/VIDEO_TS/");
    auto link = [&](const std::string &target, const std::string &name) {
        fs::create_directories(fs::path(name).parent_path());
        fs::create_symlink(target, name);
    };
    link(ntsc + "VTS_01_0.IFO", tmp / "A/video_ts/vts_01_0.ifo");
    link(ntsc + "VTS_01_1.VOB", tmp / "A/video_ts/vts_01_1.vob");
    link(pal + "VTS_01_0.IFO", tmp / "A/video_ts/vts_02_0.ifo");
    link(pal + "VTS_01_1.VOB", tmp / "A/video_ts/vts_02_1.vob");
    // A2 links to A's video_ts and is mounted from the same device, so it adds no rows of its own.
    // C has no video_ts and adds nothing.
    link(tmp / "A/video_ts", tmp / "A2/video_ts");
    link(pal + "VTS_01_0.IFO", tmp / "B/video_ts/vts_01_0.ifo");
    link(pal + "VTS_01_1.VOB", tmp / "B/video_ts/vts_01_1.vob");
    fs::create_directories(tmp / "C/data");
    drives.mounts = {{tmp / "A", "/dev/sr0", "udf"},
                     {tmp / "A2", "/dev/sr0", "udf"},
                     {tmp / "B", "/dev/sr1", "iso9660"},
                     {tmp / "C", "/dev/sr2", "udf"}};
    open();
    auto *gauge = find<QProgressBar>("MainGauge");
    bool gauge_moved = false;
    // Records whether the gauge ever showed a value or a text while the drives were read.
    services.on_pump = [&] { gauge_moved |= gauge->value() != 0 || !gauge->text().isEmpty(); };
    // The fake wizard cancels for B. For A it sets MPEG-2 with a 352 by 288 frame and confirms.
    windows.wizard = [](_VOB_INFO *j, const QString &) {
        if (std::string(j->sourcePath).find("/B/") != std::string::npos)
            return false;
        output_profile_apply(output_profile_find("MPEG-2 Video Format"), &j->options);
        convopt_set_frame_size(&j->options, "352x288");
        return true;
    };
    action("OpenDVDRoot1")->trigger();

    ASSERT_EQ(list()->topLevelItemCount(), 3);
    // One wizard per disc, on its first job: job 0 for A and job 2 for B.
    ASSERT_EQ(windows.wizard_calls.size(), 2u);
    EXPECT_EQ(windows.wizard_calls[0].job, job(0));
    EXPECT_EQ(windows.wizard_calls[1].job, job(2));
    const QString a = QString::fromStdString(" (" + tmp / "A" + ")");
    const QString b = QString::fromStdString(" (" + tmp / "B" + ")");
    EXPECT_EQ(text(0, 0), "vts_01_0.ifo" + a);
    EXPECT_EQ(text(1, 0), "vts_02_0.ifo" + a);
    EXPECT_EQ(text(2, 0), "vts_01_0.ifo" + b);
    // OK on A: its second job takes the options, keeps its input, and its output goes to the
    // default folder (a disc is read-only) with the profile's extension.
    EXPECT_EQ(job(1)->options.profileName, "MPEG-2 Video Format");
    EXPECT_EQ(job(1)->options.frameWidth, 352);
    EXPECT_EQ(job(1)->options.inputFileName, tmp / "A/video_ts/vts_02_0.ifo");
    EXPECT_EQ(job(1)->options.outputFileName, movies + "/vts_02_0.vob");
    EXPECT_EQ(text(1, 1), QStringLiteral("MPEG-2 Video Format"));
    EXPECT_EQ(text(1, 3), QStringLiteral("vts_02_0.vob"));
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_TRUE(row(1)->isSelected());
    // Cancel on B: it keeps what it was made with. Selecting A's rows showed their profile in the
    // combo, which new jobs take, but none of A's other options.
    EXPECT_EQ(find<QComboBox>("OutputProfileComboBox")->currentIndex(), 3);
    EXPECT_EQ(job(2)->options.profileName, "MPEG-2 Video Format");
    EXPECT_EQ(job(2)->options.frameWidth, 720);
    // Both discs call their first title set vts_01: B's default name takes the next free number.
    EXPECT_EQ(job(2)->options.outputFileName, movies + "/vts_01_0-2.vob");
    EXPECT_FALSE(row(2)->isSelected());
    EXPECT_FALSE(gauge_moved);
    EXPECT_EQ(gauge->value(), 0);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(MainWindow, OpenDvdRootWithoutADiscSaysSo)
{
    // No drive at all; then a drive whose disc has no title sets.
    fs::create_directories(tmp / "C/data");
    // Each pass clears the boxes and opens a new form, so each case counts its own box.
    for (bool with_drive : {false, true}) {
        SCOPED_TRACE(with_drive ? "a disc without title sets" : "no drive");
        if (with_drive)
            drives.mounts = {{tmp / "C", "/dev/sr0", "udf"}};
        services.boxes.clear();
        open();
        find<QToolButton>("bsSkinButton2")->click();
        EXPECT_EQ(list()->topLevelItemCount(), 0);
        EXPECT_TRUE(windows.wizard_calls.empty());
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].text, "No DVD was found. Please insert a DVD video disc and try again.");
        EXPECT_EQ(services.boxes[0].caption, "WARNING");
        // The type must be exactly OK with a warning icon, not only carry the warning bits.
        EXPECT_EQ(services.boxes[0].type, unsigned(MB_OK | MB_ICONWARNING));
    }
}

TEST_F(MainWindow, RowTooltipsGiveTheWholeSourceAndOutputPaths)
{
    // Two discs' title sets of the same name: the columns read alike, the tooltips do not.
    open();
    ASSERT_NE(add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO")), nullptr);
    ASSERT_NE(add(fx("pal/VIDEO_TS/VTS_01_0.IFO")), nullptr);
    ASSERT_EQ(text(0, 0), text(1, 0));
    for (int i = 0; i < 2; ++i) {
        // Every column of a row carries the same tooltip, built from the job's source path and its
        // output name.
        const QString tip = QStringLiteral("Source: %1\nOutput: %2")
                                .arg(QString::fromUtf8(job(i)->sourcePath),
                                     QString::fromStdString(job(i)->options.outputFileName));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(row(i)->toolTip(c), tip) << i << " " << c;
    }
    EXPECT_NE(row(0)->toolTip(0), row(1)->toolTip(0));
    EXPECT_TRUE(row(1)->toolTip(0).contains(QString::fromStdString(fx("pal/VIDEO_TS/VTS_01_0.IFO"))));
    // A changed output name reaches the tooltip with the row.
    list()->clearSelection();
    row(1)->setSelected(true);
    // The name the fake save dialog returns for the output-file command.
    windows.save_names.push_back(QString::fromStdString(tmp / "elsewhere/film.avi"));
    action("OutputFileMenuItem")->trigger();
    EXPECT_TRUE(
        row(1)->toolTip(3).endsWith(QString::fromStdString("\nOutput: " + tmp / "elsewhere/film.avi")));
}

TEST_F(MainWindow, OutputFolderFromMoviesAndSettings)
{
    // Missing: made and used.
    open();
    // A missing movies folder is created and becomes the default.
    EXPECT_TRUE(fs::is_directory(movies));
    EXPECT_EQ(form->DefaultOutputFolder(), movies);
    EXPECT_EQ(convopt_default_output_folder(), movies);
    form.reset();

    // A file in its place: no default folder.
    movies = tmp / "file";
    {
        // A file now stands where the movies folder would be. No default folder is used then.
        std::ofstream(movies) << "x";
    }
    open();
    EXPECT_EQ(form->DefaultOutputFolder(), "");
    form.reset();

    // A stored folder wins in both cases.
    SettingsStore().write(QStringLiteral("outputing_path"), QString::fromStdString(tmp / "stored"));
    open();
    EXPECT_EQ(form->DefaultOutputFolder(), tmp / "stored");
    form.reset();
    movies = tmp / "Movies2";
    open();
    // The new movies folder is still created, even though the stored folder is the one used.
    EXPECT_TRUE(fs::is_directory(movies));
    EXPECT_EQ(form->DefaultOutputFolder(), tmp / "stored");

    // The directory command: stored, and used by the next job only.
    ASSERT_NE(add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO")), nullptr);
    const std::string chosen = tmp / "chosen";
    fs::create_directories(chosen);
    windows.folder_names = {QString::fromStdString(chosen)};
    action("Choosedefaultoutputdirectory1")->trigger();
    ASSERT_EQ(windows.folder_titles.size(), 1u);
    EXPECT_EQ(windows.folder_titles[0], QStringLiteral("Select folder"));
    // The folder dialog starts from the stored folder.
    EXPECT_EQ(windows.folder_starts[0].toStdString(), tmp / "stored");
    EXPECT_EQ(SettingsStore().read(QStringLiteral("outputing_path")).value_or(QString()).toStdString(),
              chosen);
    ASSERT_NE(add(fx("pal/VIDEO_TS/VTS_01_0.IFO")), nullptr);
    // The job made before the command keeps its output in the old folder. Only the job added after
    // it takes the chosen one.
    EXPECT_EQ(job(0)->options.outputFileName, tmp / "stored/VTS_01_0.avi");
    EXPECT_EQ(job(1)->options.outputFileName, chosen + "/VTS_01_0.avi");

    // Cancel keeps the folder.
    action("Choosedefaultoutputdirectory1")->trigger();
    EXPECT_EQ(form->DefaultOutputFolder(), chosen);
}

TEST_F(MainWindow, BoxesFromAnotherThreadShowOnTheGuiThread)
{
    open();
    // An empty presenter means the real message box is shown, so the press below goes to a real
    // dialog.
    services.set_presenter({});  // the real QMessageBox
    const Qt::HANDLE gui = QThread::currentThreadId();
    struct Case {
        unsigned type;
        QMessageBox::StandardButton press;
        int want;
    };
    const Case cases[] = {{MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
                          {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES},
                          {MB_OKCANCEL, QMessageBox::Ok, IDOK},
                          {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
                          {MB_OK | MB_ICONERROR, QMessageBox::Ok, IDOK}};
    for (const Case &c : cases) {
        Qt::HANDLE shown_on = nullptr;
        QString caption;
        QTimer clicker;
        // Every 20 ms, the clicker looks for a modal message box. When one shows, it records the
        // thread it runs on and its title, then presses the case's button.
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown_on = QThread::currentThreadId();
            caption = box->windowTitle();
            box->button(c.press)->click();
        });
        clicker.start(20);
        // -1 marks that no answer has come yet. The worker stores the box's result there.
        std::atomic<int> answer{-1};
        std::thread worker(
            [&] { answer = ui_message_box(nullptr, "Detect unknown audio track", "Question", c.type); });
        // The GUI thread runs a local loop, so the box asked for from the worker can show and be
        // clicked here. It quits as soon as an answer is in, or after 20 s.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (answer != -1)
                loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // The worker is joined only after the loop has ended, so it has returned before the answer
        // is checked.
        worker.join();
        clicker.stop();
        EXPECT_EQ(answer, c.want);
        EXPECT_EQ(shown_on, gui);
        EXPECT_EQ(caption, QStringLiteral("Question"));
    }
}

TEST_F(MainWindow, NothingRunsWhileASourceIsAdded)
{
    open();
    ASSERT_NE(add(fx("pal/VIDEO_TS/VTS_01_0.IFO")), nullptr);
    select({0});
    bool fired = false;
    // Runs once, on the first pump of the second add. It tries a delete, an open, the delete
    // button and closing the window, all while a source is still being added.
    services.on_pump = [&] {
        if (fired)
            return;
        fired = true;
        EXPECT_TRUE(form->IsAdding());
        action("DeleteMenuItem")->trigger();
        action("Open1")->trigger();
        find<QToolButton>("DeleteBtn")->click();
        form->close();
    };
    // Names for the open dialog are ready. If Open had run, its filter would be recorded and a row
    // added.
    windows.open_names = {QString::fromStdString(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"))};
    ASSERT_NE(add(fx("ntsc/VIDEO_TS/VTS_01_1.VOB")), nullptr);
    EXPECT_TRUE(fired);
    // Nothing ran: the first job is still there, no dialog was asked, the window stays open.
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_TRUE(windows.open_filters.empty());
    EXPECT_TRUE(form->isVisible());
    // Two more live jobs than before the test: both rows still exist.
    EXPECT_EQ(job_live_count(), liveBefore + 2);
    // Then the close that waited goes through and every job is released.
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(job_live_count(), liveBefore);
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

// A store made while no test has chosen a file of its own still lands in the test program's
// scratch folder, never in the settings of the person running the tests.
TEST(TestSettings, TheUserSettingsAreNeverTheRealOnes)
{
    application();
    // An empty name drops any file chosen earlier, so the store falls back to its default place.
    SettingsStore::use_ini_file(QString());
    // The file QSettings uses for the application's organisation and application names must lie
    // inside the test program's temporary folder.
    const QString real = QSettings(QStringLiteral("QUONWELL"), QStringLiteral("DOZIDORIZUDU")).fileName();
    const QString scratch = QString::fromStdString(::testing::TempDir());
    ASSERT_FALSE(scratch.isEmpty());
    EXPECT_TRUE(real.startsWith(scratch)) << real.toStdString() << " is outside " << scratch.toStdString();
    EXPECT_TRUE(SettingsStore().write(QStringLiteral("SkinName"), QStringLiteral("sport")));
    // The write landed in that file, which now exists.
    EXPECT_TRUE(QFile::exists(real));
}

}  // namespace
}  // namespace guitest
