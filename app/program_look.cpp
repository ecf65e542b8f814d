/*
 * Sets up the program's look: registers the embedded resources once, gives the window icon,
 * centres windows, and installs a Fusion-based proxy style that paints check boxes and arrows from
 * the skin's colours while any are set. set_look_colours keeps a copy of those colours in one
 * file-wide optional; the style, skin_glyph_icon and each glyph keeper read it every time they
 * draw, and resetting it returns to Fusion's own drawing. A keeper re-tints its button only on a
 * style or application palette change, so colours set later reach the button after one of those
 * events.
 */
#include "app/program_look.h"

#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

static int register_program_resources()
{
    Q_INIT_RESOURCE(resources);
    return 0;
}

void ensure_program_resources()
{
    // The function-local static runs the registration once, however many callers reach this.
    static const int once = register_program_resources();
    (void)once;
}

QPixmap program_icon_pixmap()
{
    ensure_program_resources();
    // Resources are registered first so the ":/" path can be found.
    return QPixmap(QStringLiteral(":/quondrel.png"));
}

QIcon program_icon() { return QIcon(program_icon_pixmap()); }

void center_on_screen(QWidget *window)
{
    // Falls back to the primary screen when the window has none; with no screen at all the window
    // is not moved.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // The frame includes the window decorations, so the whole frame is centred on the screen's
    // available area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

namespace {

// While this is empty the style and the glyphs draw exactly as Fusion does.
std::optional<LookColours> lookColours;

// Fusion draws the check box frame a shade darker than the window and its arrows in the text
// colour of a palette the style sheet only half fills in: on dark skins both vanish. These are
// drawn here from the skin's own colours instead.
class ProgramStyle : public QProxyStyle
{
public:
    ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        setObjectName(QStringLiteral("QuondrelStyle"));
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (!lookColours) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette &skinPalette = lookColours->palette;
        const bool enabled = option->state & State_Enabled;
        // Disabled controls take their tick, dash and arrow colours from the Disabled group.
        const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
        switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck:
            drawCheckBox(option, painter, skinPalette, lookColours->mark, group);
            return;
        case PE_IndicatorSpinUp:
        case PE_IndicatorSpinDown:
        case PE_IndicatorSpinPlus:
        case PE_IndicatorSpinMinus:
        case PE_IndicatorArrowUp:
        case PE_IndicatorArrowDown:
        case PE_IndicatorArrowLeft:
        case PE_IndicatorArrowRight:
            drawArrow(element, option, painter, skinPalette.color(group, QPalette::Text));
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

private:
    static void drawCheckBox(const QStyleOption *option, QPainter *painter, const QPalette &skin,
                             const QColor &frame, QPalette::ColorGroup group)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel inset keeps the 1.4-wide stroke inside option->rect.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(frame, 1.4));
        // The fill always uses Active Base, so a disabled box keeps its background and only the
        // mark dims.
        painter->setBrush(skin.color(QPalette::Active, QPalette::Base));
        painter->drawRoundedRect(box, 2, 2);
        const QColor mark = skin.color(group, QPalette::Text);
        // Checked draws a tick; partly checked fills a centred square half the box's size, e.g. a
        // 16-pixel rect gives a 15-wide box and a 7.5 square.
        if (option->state & State_On) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
            tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.26);
            // The stroke is box width / 6 but at least 1.8; a 15-wide box gives 2.5.
            painter->setPen(
                QPen(mark, qMax(1.8, box.width() / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else if (option->state & State_NoChange) {
            painter->fillRect(
                box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4), mark);
        }
        painter->restore();
    }

    static void drawArrow(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                          const QColor &colour)
    {
        const QRectF r = option->rect;
        // The triangle spans 55% of the shorter side, at least 5; a 16x10 rect gives 5.5, so w and
        // h are 2.75.
        const double side = qMax(5.0, qMin(r.width(), r.height()) * 0.55);
        const QPointF c = r.center();
        const double h = side / 2, w = side / 2;
        QPolygonF tri;
        switch (element) {
        case PE_IndicatorSpinUp:
        case PE_IndicatorSpinPlus:
        case PE_IndicatorArrowUp:
            // Pointing up: the base sits h/2 below the centre and the apex h/2 above it.
            tri << QPointF(c.x() - w, c.y() + h / 2) << QPointF(c.x() + w, c.y() + h / 2)
                << QPointF(c.x(), c.y() - h / 2);
            break;
        case PE_IndicatorArrowLeft:
            tri << QPointF(c.x() + h / 2, c.y() - w) << QPointF(c.x() + h / 2, c.y() + w)
                << QPointF(c.x() - h / 2, c.y());
            break;
        case PE_IndicatorArrowRight:
            tri << QPointF(c.x() - h / 2, c.y() - w) << QPointF(c.x() - h / 2, c.y() + w)
                << QPointF(c.x() + h / 2, c.y());
            break;
        // Down, SpinDown and SpinMinus all land here and point down.
        default:
            tri << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x() + w, c.y() - h / 2)
                << QPointF(c.x(), c.y() + h / 2);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(tri);
        painter->restore();
    }
};

QPixmap tinted(const QPixmap &source, const QColor &colour)
{
    // In ARGB32 each pixel is one QRgb, so the colour can be swapped while its alpha is read.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(line[x]));
    }
    QPixmap result = QPixmap::fromImage(image);
    // Keeping the device pixel ratio stops high-DPI glyphs from changing size.
    result.setDevicePixelRatio(source.devicePixelRatio());
    return result;
}

// Keeps a button's glyph tinted for the skin in use.
class GlyphKeeper : public QObject
{
public:
    GlyphKeeper(QAbstractButton *button, QStyle::StandardPixmap glyph, int size)
        : QObject(button), button_(button), glyph_(glyph), size_(size)
    {
        button->installEventFilter(this);
        refresh();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == button_ &&
            (event->type() == QEvent::StyleChange || event->type() == QEvent::ApplicationPaletteChange))
            refresh();
        // Returning false lets the button handle these events as usual.
        return false;
    }

private:
    void refresh() { button_->setIcon(skin_glyph_icon(glyph_, size_)); }
    QAbstractButton *button_;
    QStyle::StandardPixmap glyph_;
    int size_;
};

}  // namespace

void set_look_colours(const LookColours *colours)
{
    if (colours)
        lookColours = *colours;
    else
        lookColours.reset();
}

void install_program_style()
{
    // Without an application, or with this style already in place (known by its object name),
    // nothing happens, so repeat calls do not stack proxies.
    if (qApp == nullptr || qApp->style()->objectName() == QStringLiteral("QuondrelStyle"))
        return;
    QApplication::setStyle(new ProgramStyle);
}

QIcon skin_glyph_icon(QStyle::StandardPixmap glyph, int size)
{
    // A separate Fusion instance, made once, gives the glyph shapes whatever style the application
    // uses.
    static QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    const QPixmap shape = fusion->standardIcon(glyph).pixmap(size, size);
    if (!lookColours)
        return QIcon(shape);
    QIcon icon;
    // Normal and disabled states get their own tints from the skin colours.
    icon.addPixmap(tinted(shape, lookColours->glyph), QIcon::Normal);
    icon.addPixmap(tinted(shape, lookColours->disabledGlyph), QIcon::Disabled);
    return icon;
}

void set_skin_glyph(QAbstractButton *button, QStyle::StandardPixmap glyph, int size)
{
    // The keeper is owned by the button, so nothing here keeps it.
    new GlyphKeeper(button, glyph, size);
}
