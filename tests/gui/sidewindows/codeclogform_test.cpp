/*
 * Tests the codec log window, which mirrors a CodecLogList into a read-only memo. Writers append
 * entries under the list's mutex. On each Timer1Timer tick the form appends the entries added
 * since its last count, rebuilds the memo when the list has shrunk, and puts the caret at the
 * start of the last line. The tests call Timer1Timer directly instead of waiting for the 500 ms
 * timer. ViewCodecLogs keeps one form per owner: it hides rather than destroys it, and the
 * caller's pointer is cleared when the owner goes.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <string>

#include "app/codeclogform.h"
#include "gui_support.h"

namespace {

void add_lines(CodecLogList &list, int from, int count)
{
    std::lock_guard<std::mutex> guard(list.lock);
    for (int i = from; i < from + count; ++i)
        list.lines.push_back("[mpeg2video encoder @ 0x1234] line " + std::to_string(i) + "\n");
}

QString expected_text(int from, int count)
{
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines << QStringLiteral("[mpeg2video encoder @ 0x1234] line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

QPlainTextEdit *memo_of(QWidget &w)
{
    return w.findChild<QPlainTextEdit *>(QStringLiteral("VideoCodecMemo"));
}

// The caret must be at offset 0 of the final block, not at the end of the document.
void expect_caret_at_start_of_last_line(QPlainTextEdit *memo)
{
    const QTextCursor caret = memo->textCursor();
    EXPECT_EQ(caret.blockNumber(), memo->document()->blockCount() - 1);
    EXPECT_EQ(caret.positionInBlock(), 0);
}

TEST(CodecLogWindow, OpensWithTheLinesSoFarAndTheTimerRunning)
{
    gui_app();
    CodecLogList list;
    add_lines(list, 0, 10);
    TQuonVideoLogForm form(nullptr, nullptr, list);
    form.show();

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Codec Logs"));
    EXPECT_EQ(form.size(), QSize(471, 371));
    QTimer *timer = form.findChild<QTimer *>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);

    QPlainTextEdit *memo = memo_of(form);
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ASSERT_EQ(memo->document()->blockCount(), 10);
    EXPECT_EQ(memo->toPlainText(), expected_text(0, 10));
    EXPECT_EQ(form.shownEntries(), 10u);
    expect_caret_at_start_of_last_line(memo);
}

TEST(CodecLogWindow, NewLinesAppearBelowAndScrollToTheEnd)
{
    gui_app();
    CodecLogList list;
    add_lines(list, 0, 10);
    TQuonVideoLogForm form(nullptr, nullptr, list);
    form.show();
    QPlainTextEdit *memo = memo_of(form);

    add_lines(list, 10, 3);
    // Runs the tick by hand so the test does not depend on timer timing.
    form.Timer1Timer();
    ASSERT_EQ(memo->document()->blockCount(), 13);
    EXPECT_EQ(memo->toPlainText(), expected_text(0, 13));
    expect_caret_at_start_of_last_line(memo);

    // Enough lines to scroll: the memo follows the end.
    add_lines(list, 13, 60);
    form.Timer1Timer();
    // 73 lines overflow the memo's viewport, so the scroll bar gets a positive maximum, and value
    // == maximum means the view followed the end.
    ASSERT_EQ(memo->document()->blockCount(), 73);
    QScrollBar *bar = memo->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(memo->document()->lastBlock().text(), expected_text(72, 1));
}

TEST(CodecLogWindow, ATickWithNothingNewLeavesTextAndScrollAlone)
{
    gui_app();
    CodecLogList list;
    add_lines(list, 0, 80);
    TQuonVideoLogForm form(nullptr, nullptr, list);
    form.show();
    QPlainTextEdit *memo = memo_of(form);
    QScrollBar *bar = memo->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);

    // After the user scrolls up, a tick with no new entries must not pull the view back down.
    bar->setValue(5);  // the user scrolled back up to read
    // An unchanged revision proves the tick did not touch the document at all, not even to replace
    // it with the same text.
    const int revision = memo->document()->revision();
    form.Timer1Timer();
    EXPECT_EQ(bar->value(), 5);
    EXPECT_EQ(memo->document()->revision(), revision);
    EXPECT_EQ(memo->toPlainText(), expected_text(0, 80));
}

TEST(CodecLogWindow, CountsEntriesNotLinesAndShowsAShorterListAfresh)
{
    gui_app();
    CodecLogList list;
    {
        std::lock_guard<std::mutex> guard(list.lock);
        // "two\nlines\n" is one entry but two memo blocks. The form must count entries (3), not
        // blocks (4), or it would skip "fourth".
        list.lines = {"first\n", "two\nlines\n", "third\n"};
    }
    TQuonVideoLogForm form(nullptr, nullptr, list);
    QPlainTextEdit *memo = memo_of(form);
    EXPECT_EQ(form.shownEntries(), 3u);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first\ntwo\nlines\nthird"));

    // Four lines in the memo but three entries: one new entry adds exactly one.
    {
        std::lock_guard<std::mutex> guard(list.lock);
        list.lines.push_back("fourth\n");
    }
    form.Timer1Timer();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first\ntwo\nlines\nthird\nfourth"));

    {
        std::lock_guard<std::mutex> guard(list.lock);
        // One entry is fewer than the three shown, so the tick must rebuild the memo from scratch
        // rather than append.
        list.lines = {"afresh\n"};
    }
    form.Timer1Timer();
    EXPECT_EQ(form.shownEntries(), 1u);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("afresh"));
    expect_caret_at_start_of_last_line(memo);
}

TEST(CodecLogWindow, ClosingHidesAndReopeningAddsOnlyNewLines)
{
    gui_app();
    // Clears the process-wide list so entries from other tests do not leak in.
    codec_log_clear();
    add_lines(codec_log_list(), 0, 4);
    auto *owner = new QWidget;
    TQuonVideoLogForm *field = nullptr;

    // ViewCodecLogs stores the form it creates into field as well as returning it.
    TQuonVideoLogForm *form = ViewCodecLogs(owner, field);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(field, form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    QPlainTextEdit *memo = memo_of(*form);
    EXPECT_EQ(memo->toPlainText(), expected_text(0, 4));

    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(field, form);  // hidden, not destroyed

    add_lines(codec_log_list(), 4, 2);
    // The second call returns the same hidden form and shows it again. Its memo still has 4 lines,
    // so the next tick adds only 2, making 6.
    EXPECT_EQ(ViewCodecLogs(owner, field), form);
    EXPECT_TRUE(form->isVisible());
    form->Timer1Timer();
    ASSERT_EQ(memo->document()->blockCount(), 6);
    EXPECT_EQ(memo->toPlainText(), expected_text(0, 6));

    // Destroyed with its owner, which then holds no dangling pointer.
    delete owner;
    // Deleting the owner destroys the form and resets field, so the caller keeps no pointer to a
    // dead form.
    EXPECT_EQ(field, nullptr);
    codec_log_clear();
}

}  // namespace
