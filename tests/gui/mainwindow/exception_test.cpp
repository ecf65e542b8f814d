// An exception that escapes the start-up or an event handler: a box with its text, then the
// program ends with a failure status instead of being torn down by std::terminate.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <stdexcept>

#include "app/guarded_app.h"
#include "support/fake_host.h"

namespace {

struct Host {
    Host() { previous = host_install(&fake); }
    ~Host() { host_install(previous); }
    FakeHost fake;
    HostServices *previous = nullptr;
};

TEST(EscapedException, AtStartUpIsShownAndEndsWithAFailure)
{
    Host host;
    const int status = run_guarded([]() -> int { throw std::runtime_error("Cannot read the skin table"); });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(host.fake.boxes().size(), 1u);
    EXPECT_EQ(host.fake.boxes()[0].text, "Cannot read the skin table");
    EXPECT_EQ(host.fake.boxes()[0].caption, "Quondrel");
    EXPECT_EQ(host.fake.boxes()[0].type & 0xF0, unsigned(MB_ICONERROR));

    // Something that is no standard exception is shown with an empty text; a body that returns
    // keeps its own status and shows nothing.
    EXPECT_EQ(run_guarded([]() -> int { throw 42; }), 1);
    ASSERT_EQ(host.fake.boxes().size(), 2u);
    EXPECT_EQ(host.fake.boxes()[1].text, "");
    EXPECT_EQ(run_guarded([] { return 7; }), 7);
    EXPECT_EQ(host.fake.boxes().size(), 2u);
}

// A widget whose mouse handler throws, as a fault in any window's handler would.
class Faulty : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent *) override { throw std::out_of_range("clip index 12 of 3"); }
};

TEST(EscapedException, FromAnEventHandlerIsShownAndEndsTheEventLoop)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "quondrel";
    char *argv[] = {name, nullptr};
    QuondrelApplication app(argc, argv);
    Host host;
    Faulty window;
    window.show();
    int after = 0;
    QTimer::singleShot(0, &window, [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
        ++after;  // the sender goes on: the exception stopped at the event's delivery
    });
    // Were the exception not caught, it would cross the event loop and end the test process.
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(after, 1);
    ASSERT_EQ(host.fake.boxes().size(), 1u);
    EXPECT_EQ(host.fake.boxes()[0].text, "clip index 12 of 3");
    EXPECT_EQ(host.fake.boxes()[0].caption, "Quondrel");
}

}  // namespace
