#pragma once
// "Codec Logs": FFmpeg's lines of the conversions, copied from the codec-log list twice a second.
// Created once by "View Codec Logs ...", hidden when closed, destroyed with its owner.

#include <QWidget>
#include <cstddef>

#include "convert/codec_log_list.h"

class QPlainTextEdit;
class QTimer;

class TQuonVideoLogForm : public QWidget
{
    Q_OBJECT
public:
    // ownerField, when given, is the owner's pointer to this window; it is cleared when the
    // window is destroyed.
    explicit TQuonVideoLogForm(QWidget *owner, TQuonVideoLogForm **ownerField = nullptr,
                               CodecLogList &list = codec_log_list());
    ~TQuonVideoLogForm() override;

    // Brings the memo up to date with the list.
    void Timer1Timer();

    // The number of list entries the memo shows (an entry may hold several lines).
    std::size_t shownEntries() const { return shown_; }

private:
    void FormCreate();
    void FormDestroy();
    void caretToLastLine();

    CodecLogList &list_;
    TQuonVideoLogForm **ownerField_;
    QPlainTextEdit *VideoCodecMemo;
    QTimer *Timer1;
    std::size_t shown_ = 0;
};

// "View Codec Logs ...": creates the window into field the first time, then shows and raises it.
TQuonVideoLogForm *ViewCodecLogs(QWidget *owner, TQuonVideoLogForm *&field);
