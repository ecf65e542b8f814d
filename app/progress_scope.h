#pragma once
// Scan progress shows on a window's gauge and status panel only while that window opens a source:
// the window holds a ProgressScope for the time of the add. Without a scope the progress services
// change nothing on screen. Scopes nest (the inner one wins until it ends); GUI thread only.

class QProgressBar;
class QLabel;

class ProgressScope
{
public:
    ProgressScope(QProgressBar *gauge, QLabel *panel);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

    // The innermost scope, or null.
    static ProgressScope *current();

    void begin(const char *status);
    void step(const char *status, int value);
    void end();

private:
    QProgressBar *gauge_;
    QLabel *panel_;
    ProgressScope *outer_;
};
