/*
 * Checks the About box: its title, size and icon, the bold title and version labels, a 32 by 32
 * picture that is not one flat colour, a white background under a dark skin, and that its button
 * hides it. The expected version text joins the project version with the short commit hash that
 * git reports for the source tree.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/aboutform.h"
#include "gui_support.h"
#include "support/fixtures.h"

namespace {

// The commit the source tree is at, as the About box should name it.
std::string source_commit()
{
    // Runs git in the source folder with its error output discarded. Without git, or outside a
    // repository, the status is nonzero or the output empty, and the function then returns
    // "unknown".
    const testfx::CommandResult r = testfx::run_command("git -C " + testfx::shell_quote(QUONDREL_SOURCE_DIR) +
                                                        " rev-parse --short HEAD 2>/dev/null");
    std::string out = r.out;
    // Strips the trailing line break git prints, so "abc123\n" compares equal inside the label's
    // "(build abc123)".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return r.status == 0 && !out.empty() ? out : "unknown";
}

TEST(AboutBox, ShowsIconTitleAndTheBuildsVersion)
{
    gui_app();
    TAboutForm about(nullptr);
    about.show();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Quondrel"));
    EXPECT_EQ(about.size(), QSize(362, 201));
    EXPECT_FALSE(about.windowIcon().isNull());

    auto *title = about.findChild<QLabel *>(QStringLiteral("fcLabel3"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Quondrel"));
    EXPECT_EQ(title->size(), QSize(308, 40));
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->font().pointSize(), 24);
    EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);

    auto *version = about.findChild<QLabel *>(QStringLiteral("fcLabel1"));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->font().bold());
    EXPECT_EQ(version->text().toStdString(),
              std::string("Version ") + QUONDREL_PROJECT_VERSION + " (build " + source_commit() + ")");

    auto *image = about.findChild<QLabel *>(QStringLiteral("Image1"));
    ASSERT_NE(image, nullptr);
    const QPixmap icon = image->pixmap();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    // single_colour compares every pixel with the top-left one, so a blank or flat-filled pixmap
    // passes the size check but fails here.
    EXPECT_FALSE(single_colour(icon.toImage()));

    // White whatever the skin.
    apply_skin(SkinNameTable[3]);  // "Blue Morph", a dark one
    // Polishing applies the new application style sheet before grabbing. Pixel (2,2) sits just
    // inside the edge, clear of any child widget.
    about.ensurePolished();
    EXPECT_EQ(about.grab().toImage().pixelColor(2, 2), QColor(Qt::white));

    auto *close = about.findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
