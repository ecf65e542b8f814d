#include "app/codeclogform.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "app/program_look.h"

namespace {

// An entry carries its own line feed; the memo's paragraphs do not.
QString entry_text(const std::string &entry)
{
    std::size_t n = entry.size();
    if (n > 0 && entry[n - 1] == '\n')
        --n;
    return QString::fromUtf8(entry.data(), qsizetype(n));
}

}  // namespace

TQuonVideoLogForm::TQuonVideoLogForm(QWidget *owner, TQuonVideoLogForm **ownerField, CodecLogList &list)
    : QWidget(owner, Qt::Window), list_(list), ownerField_(ownerField)
{
    setObjectName(QStringLiteral("QuonVideoLogForm"));
    setWindowTitle(QStringLiteral("Codec Logs"));
    setWindowIcon(program_icon());
    // Only the close button: it hides the window, and some window managers offer no other way.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(471, 371);

    VideoCodecMemo = new QPlainTextEdit(this);
    VideoCodecMemo->setObjectName(QStringLiteral("VideoCodecMemo"));
    VideoCodecMemo->setReadOnly(true);
    VideoCodecMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    VideoCodecMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    VideoCodecMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(VideoCodecMemo);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TQuonVideoLogForm::Timer1Timer);
    Timer1->start();

    center_on_screen(this);
    FormCreate();
}

TQuonVideoLogForm::~TQuonVideoLogForm() { FormDestroy(); }

void TQuonVideoLogForm::FormCreate() { Timer1Timer(); }

void TQuonVideoLogForm::FormDestroy()
{
    if (ownerField_ != nullptr && *ownerField_ == this)
        *ownerField_ = nullptr;
}

void TQuonVideoLogForm::Timer1Timer()
{
    // The lock is held for the whole copy, so a conversion thread cannot append half-way.
    std::lock_guard<std::mutex> guard(list_.lock);
    const std::vector<std::string> &lines = list_.lines;
    if (lines.size() == shown_)
        return;  // leaves the text and the scroll position as the user left them

    QString text;
    std::size_t from = shown_;
    if (lines.size() < shown_) {
        VideoCodecMemo->clear();  // the list was emptied or replaced: show it afresh
        from = 0;
    } else if (shown_ > 0) {
        text += QLatin1Char('\n');
    }
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from)
            text += QLatin1Char('\n');
        text += entry_text(lines[i]);
    }
    QTextCursor cursor(VideoCodecMemo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    shown_ = lines.size();
    caretToLastLine();
}

void TQuonVideoLogForm::caretToLastLine()
{
    QTextCursor cursor = VideoCodecMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    VideoCodecMemo->setTextCursor(cursor);
    VideoCodecMemo->ensureCursorVisible();  // back to column 0
    // The last line may be shown without the memo being at its end; the reader wants the end.
    QScrollBar *bar = VideoCodecMemo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

TQuonVideoLogForm *ViewCodecLogs(QWidget *owner, TQuonVideoLogForm *&field)
{
    if (field == nullptr)
        field = new TQuonVideoLogForm(owner, &field);
    field->show();
    field->raise();
    field->activateWindow();
    return field;
}
