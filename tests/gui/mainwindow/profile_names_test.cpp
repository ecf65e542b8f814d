// An earlier film on disk and a job whose profile is changed each of the three ways (the tool bar's
// list, the row's menu, the wizard's list), converted after each change through the real clip
// editor and engine: every change gives a name no file has, and no earlier film is replaced; a name
// the user chose stays theirs.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <map>
#include <string>
#include <vector>

#include "app/wizard/outputform.h"
#include "convert/profiles.h"
#include "dvdsource/disc/ifo.h"
#include "dvdsource/session.h"
#include "window_fixture.h"

namespace guitest {
namespace {

class ProfileNames : public MainWindow
{
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        REQUIRE_FIXTURE(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"));
        // The disc is mounted read-only: outputs go to the default output folder.
        drives.mounts = {{fx("ntsc"), "/dev/sr0", "udf"}};
        windows.wizard = [](_VOB_INFO *, const QString &) { return true; };
        windows.clip_editor = [this](int batch, _VOB_INFO *j) {
            return real.run_clip_editor(form.get(), batch, j);
        };
        open();
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        dvdsrc_close();
        title_table_reset();
    }

    // Converts the checked jobs as "Convert All Checked Video Item" does; the output's name.
    std::string convert()
    {
        services.boxes.clear();
        find<QToolButton>("ConvertWizBtn")->click();
        EXPECT_EQ(services.boxes.size(), 1u);
        if (!services.boxes.empty()) {
            EXPECT_EQ(services.boxes[0].text, "Converting Done!");
        }
        EXPECT_EQ(job(0)->options.errorCode, 0);
        return job(0)->options.outputFileName;
    }

    WindowFactory real;  // the program's own windows
};

// The wizard's own dialog on the job, picking each profile of `profiles` in its list, then Finish.
std::function<bool(_VOB_INFO *, const QString &)> wizard_picking(std::vector<QString> profiles)
{
    return [profiles](_VOB_INFO *job, const QString &) {
        TVortaISOOutputOptionForm wizard(nullptr, job);
        auto *list = wizard.findChild<QComboBox *>(QStringLiteral("OutputProfileComboBox"));
        for (const QString &p : profiles) {
            const int i = list->findText(p);
            EXPECT_GE(i, 0) << p.toStdString();
            list->setCurrentIndex(i);
            emit list->activated(i);
        }
        wizard.findChild<QPushButton *>(QStringLiteral("FinishBtn"))->click();
        return wizard.result() == QDialog::Accepted;
    };
}

TEST_F(ProfileNames, AProfileChangedAnyWayNeverReplacesAnEarlierFilm)
{
    QTreeWidgetItem *r = add(fx("ntsc/VIDEO_TS/VTS_01_0.IFO"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0.avi");
    std::map<std::string, std::vector<uint8_t>> films;
    const auto keep = [&](const std::string &film) {
        ASSERT_EQ(films.count(film), 0u) << film << " was written before";
        films[film] = testfx::read_file(film);
        ASSERT_GT(films[film].size(), 100000u) << film;
    };
    const auto expect_earlier_films_kept = [&] {
        for (const auto &[film, bytes] : films) {
            const std::vector<uint8_t> now = testfx::read_file(film);
            ASSERT_EQ(now.size(), bytes.size()) << film;
            EXPECT_TRUE(now == bytes) << film;
        }
    };
    keep(convert());

    // The tool bar's list: away to MPEG-1 and back to AVI, whose name is the first film's.
    select({0});
    auto *combo = find<QComboBox>("OutputProfileComboBox");
    combo->setCurrentIndex(2);
    EXPECT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0.mpg");
    combo->setCurrentIndex(0);
    EXPECT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0-2.avi");
    EXPECT_EQ(text(0, 3), QStringLiteral("VTS_01_0-2.avi"));
    const std::string second = convert();
    expect_earlier_films_kept();
    keep(second);

    // The row's menu: DivX keeps the extension, and the name of the film just written moves on.
    select({0});
    form->VobPopupMenuPopup();
    QMenu *menu = find<QMenu>("ProfilePopupMenu");
    ASSERT_EQ(menu->actions().size(), 7);
    menu->actions()[1]->trigger();
    EXPECT_EQ(job(0)->options.profileName, "DivX Movie");
    EXPECT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0-2-2.avi");
    const std::string third = convert();
    expect_earlier_films_kept();
    keep(third);

    // The wizard's list, from Properties.
    windows.wizard = wizard_picking({QStringLiteral("MPEG-1 Video Format (*.mpg)"),
                                     QStringLiteral("AVI - Audio-Video Interleaved (*.avi)")});
    select({0});
    action("PropertiesMenuItem")->trigger();
    EXPECT_EQ(job(0)->options.profileName, "AVI - Audio-Video Interleaved");
    EXPECT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0-2-2-2.avi");
    const std::string fourth = convert();
    expect_earlier_films_kept();
    keep(fourth);
    EXPECT_EQ(films.size(), 4u);

    // A name the user chose (the save dialog asked about the file there) stays theirs while a
    // profile change leaves it as it is.
    windows.save_names = {QString::fromStdString(movies + "/VTS_01_0.avi")};
    action("OutputFileMenuItem")->trigger();
    ASSERT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0.avi");
    select({0});
    combo->setCurrentIndex(1);
    EXPECT_EQ(job(0)->options.profileName, "DivX Movie");
    EXPECT_EQ(job(0)->options.outputFileName, movies + "/VTS_01_0.avi");
}

}  // namespace
}  // namespace guitest
