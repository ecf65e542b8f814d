#include "app/program_look.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

static int register_program_resources()
{
    Q_INIT_RESOURCE(resources);
    return 0;
}

void ensure_program_resources()
{
    static const int once = register_program_resources();
    (void)once;
}

QPixmap program_icon_pixmap()
{
    ensure_program_resources();
    return QPixmap(QStringLiteral(":/quondrel.png"));
}

QIcon program_icon() { return QIcon(program_icon_pixmap()); }

void center_on_screen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
