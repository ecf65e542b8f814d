/*
 * Builds the output wizard's dialog from the wizard's table of control definitions and keeps its
 * widgets in step with the wizard's view. Construction runs build, which handles the top-level
 * definitions; fill_pages adds pages recursively, lay_out places each page's controls in grids,
 * and make creates one widget per definition and records it by name in widgets_. connect_events
 * routes the controls that commit on change or on leaving to control_event. Each event runs pull
 * (widgets into view states), then the wizard's handler, then push (dirty states back into
 * widgets, with pushing_ set so the signals this raises are ignored), then moves the focus where
 * the wizard asks. Finish first commits the focused control, then accepts only if the wizard
 * agrees.
 */
#include "app/wizard/outputform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cfloat>

#include "app/qt_host.h"
#include "app/shell.h"
#include "app/wizard/rectform.h"
#include "app/wizard/spinedit.h"

namespace {

using K = ControlKind;

QString q(const std::string &s) { return QString::fromStdString(s); }

// True for a control the wizard hears about when the user leaves it, whether on leaving alone or
// also on each change.
bool commits_on_leaving(const ControlDef &d)
{
    return d.commitOn == CommitOn::Leave || d.commitOn == CommitOn::ChangeAndLeave;
}
bool commits_on_change(const ControlDef &d)
{
    return d.commitOn == CommitOn::Change || d.commitOn == CommitOn::ChangeAndLeave;
}
// Pages, their containers and the picture hold no state of their own to mirror.
bool holds_state(const ControlDef &d)
{
    return d.kind != K::Page && d.kind != K::Steps && d.kind != K::Tabs && d.kind != K::Picture;
}

// The picture on the left: a strip of film over a dusk gradient.
QPixmap side_picture()
{
    // The gradient runs from top to bottom over the full 420 pixel height.
    QPixmap pixmap(150, 420);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, 420);
    g.setColorAt(0, QColor(0x1c, 0x2a, 0x4a));
    g.setColorAt(0.6, QColor(0x4a, 0x3a, 0x6e));
    g.setColorAt(1, QColor(0xd8, 0x86, 0x4a));
    p.fillRect(pixmap.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the pixmap's centre (75, 210) and the strip turns 12 degrees. The strip
    // is 480 tall, longer than the 420 pixmap, so it still reaches both edges when tilted.
    p.translate(75, 210);
    p.rotate(-12);
    p.fillRect(-38, -240, 76, 480, QColor(20, 20, 24));
    // Sprocket holes every 22 pixels down both edges of the 76-wide strip, at x -34 and x 26, each
    // 8 wide and inside the strip's -38..38.
    for (int y = -236; y < 240; y += 22) {
        p.fillRect(-34, y, 8, 12, QColor(230, 230, 220));
        p.fillRect(26, y, 8, 12, QColor(230, 230, 220));
    }
    // Frames 60 tall placed every 70 pixels, which leaves a 10 pixel dark gap between them.
    for (int y = -220; y < 240; y += 70) {
        QLinearGradient frame(0, y, 0, y + 60);
        frame.setColorAt(0, QColor(0x7f, 0xb8, 0xe8));
        frame.setColorAt(1, QColor(0xf0, 0xc0, 0x70));
        p.fillRect(-22, y, 44, 60, frame);
    }
    // The transform is reset so the caption band and text are drawn level rather than tilted.
    p.resetTransform();
    p.setPen(QColor(255, 255, 255, 220));
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(13);
    p.setFont(f);
    // A translucent band across y 376..414 sits behind the 30-pixel text box so the name stays
    // readable over the gradient.
    p.fillRect(QRect(0, 376, 150, 38), QColor(10, 12, 24, 200));
    p.drawText(QRect(0, 380, 150, 30), Qt::AlignCenter, QStringLiteral("Quondrel"));
    return pixmap;
}

// Three small dots near the bottom of a 16x16 icon (centres at x 3, 8 and 13), used on the
// trailing button of button and file edits.
QIcon dots_icon()
{
    QPixmap pm(16, 16);
    // The pixmap is filled transparent first because a new QPixmap's contents are undefined.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setBrush(QColor(60, 60, 60));
    p.setPen(Qt::NoPen);
    for (int x : {2, 7, 12})
        p.drawEllipse(QPointF(x + 1, 11), 1.5, 1.5);
    return QIcon(pm);
}

}  // namespace

// The wizard exists before build and FormCreate, and its three hooks let the toolkit-free wizard
// open a folder, read the current folder and ask for a rectangle. FormCreate comes last so every
// widget already exists when push mirrors the first states.
TVortaISOOutputOptionForm::TVortaISOOutputOptionForm(QWidget *owner, _VOB_INFO *job)
    : QDialog(owner), wizard_(std::make_unique<OutputWizard>(job, window_handle(this)))
{
    setObjectName(QStringLiteral("VortaISOOutputOptionForm"));
    build();
    wizard_->set_folder_opener([this](const std::string &folder) {
        open_through_shell(this, QUrl::fromLocalFile(q(folder)), false);
    });
    wizard_->set_current_folder([] { return QDir::currentPath().toStdString(); });
    wizard_->set_rectangle_dialog([this](int &left, int &top, int &right, int &bottom) {
        TQuonRectForm form(this, left, top, right, bottom);
        // TQuonRectForm ends with 1 only from its OK button. Any other result leaves the four
        // values untouched and reports a refusal.
        if (form.exec() != 1)
            return false;
        left = form.RectLeft, top = form.RectTop, right = form.RectRight, bottom = form.RectBottom;
        return true;
    });
    FormCreate();
}

TVortaISOOutputOptionForm::~TVortaISOOutputOptionForm()
{
    // Hiding moves the focus, and a control left then must not reach a wizard already gone.
    pushing_ = true;
    // Both routes into the wizard are cut: each child's connections to lambdas owned by this form,
    // and the focus-out filter installed on lists and button edits.
    for (QObject *child : findChildren<QObject *>()) {
        child->disconnect(this);
        child->removeEventFilter(this);
    }
}

// Null for any name make never created. A later definition with the same name replaces the earlier
// widget in widgets_.
QWidget *TVortaISOOutputOptionForm::control(const std::string &name) const
{
    const auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second;
}

// The wizard fills its view first; push then writes every dirty state into the widgets.
void TVortaISOOutputOptionForm::FormCreate()
{
    wizard_->FormCreate();
    push();
}

void TVortaISOOutputOptionForm::LoadOptionControls(const ConvertOptions *record)
{
    wizard_->LoadOptionControls(record);
    push();
}

// Names the widget after its definition so that control, eventFilter and commit_focused can map a
// widget back to its definition, and records it in widgets_.
QWidget *TVortaISOOutputOptionForm::make(const ControlDef &d, QWidget *parent)
{
    QWidget *w = nullptr;
    switch (d.kind) {
    case K::Steps:
    case K::Tabs: {
        // Steps is a tab widget without a visible tab bar, so its pages change only through the
        // page index push takes from the wizard.
        auto *pages = new QTabWidget(parent);
        if (d.kind == K::Steps) {
            pages->tabBar()->hide();
            pages->setDocumentMode(true);
        }
        w = pages;
        break;
    }
    case K::Picture: {
        auto *picture = new QLabel(parent);
        picture->setPixmap(side_picture());
        picture->setAlignment(Qt::AlignTop);
        w = picture;
        break;
    }
    case K::Page:
        w = new QWidget(parent);
        break;
    case K::Group:
        w = new QGroupBox(QString::fromUtf8(d.caption), parent);
        break;
    case K::Button:
        w = new QPushButton(QString::fromUtf8(d.caption), parent);
        break;
    case K::Check:
        w = new QCheckBox(QString::fromUtf8(d.caption), parent);
        break;
    case K::Radio: {
        auto *r = new QRadioButton(QString::fromUtf8(d.caption), parent);
        // The wizard keeps the group exclusive itself: a group may also have none checked.
        r->setAutoExclusive(false);
        w = r;
        break;
    }
    case K::List:
    case K::EditList: {
        auto *c = new QComboBox(parent);
        // An editable list inserts nothing on Enter, because the wizard owns the items and push
        // would refill a list whose count no longer matches them.
        c->setEditable(d.kind == K::EditList);
        if (c->isEditable()) {
            c->setInsertPolicy(QComboBox::NoInsert);
            c->setCompleter(nullptr);
        }
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(c->isEditable() ? 24 : 14);
        w = c;
        break;
    }
    case K::Spin: {
        auto *s = new TQuonSpinEdit(parent);
        s->setDecimals(d.decimals);
        // A range is set only when min < max. Otherwise the widest range applies: with min = max =
        // 0 and no decimals, the full int32 range; with decimals, plus or minus FLT_MAX.
        if (d.min < d.max)
            s->setValueRange(d.min, d.max);
        else if (d.decimals == 0)
            s->setValueRange(INT32_MIN, INT32_MAX);
        else
            s->setValueRange(-FLT_MAX, FLT_MAX);
        if (d.text && d.text[0])
            s->setOffText(QString::fromUtf8(d.text));
        w = s;
        break;
    }
    case K::Edit:
    case K::ButtonEdit:
    case K::FileEdit: {
        auto *e = new QLineEdit(parent);
        // A positive max is the edit's length limit; zero or less leaves Qt's default.
        if (d.max > 0)
            e->setMaxLength(static_cast<int>(d.max));
        // Button and file edits get a trailing action named "<name>Button", which connect_events
        // finds by that exact name.
        if (d.kind != K::Edit) {
            QAction *a = e->addAction(dots_icon(), QLineEdit::TrailingPosition);
            a->setObjectName(QString::fromUtf8(d.name) + QStringLiteral("Button"));
        }
        w = e;
        break;
    }
    case K::Text: {
        auto *l = new QLabel(QString::fromUtf8(d.caption), parent);
        l->setWordWrap(true);
        w = l;
        break;
    }
    }
    w->setObjectName(QString::fromUtf8(d.name));
    if (d.hint && d.hint[0])
        w->setToolTip(QString::fromUtf8(d.hint));
    widgets_[d.name] = w;
    return w;
}

// Lays out a container's controls as rows of (label or check box, control), in columns of at most
// max_rows rows; a group counts as its own rows.
void TVortaISOOutputOptionForm::lay_out(QWidget *container, const std::string &name, int max_rows)
{
    // left and right are the grid's two cells, span puts left across both, weight is how many rows
    // the entry counts for when columns are split, and sameCellAs is the index of an earlier row
    // whose cell it shares.
    struct Row {
        QWidget *left = nullptr, *right = nullptr;
        bool span = false;
        int weight = 1;
        int sameCellAs = -1;
    };
    std::vector<Row> rows;
    std::map<std::string, int> rowOf;
    const auto &defs = wizard_control_defs();
    // Marks controls already made, so that a check box's partner met later under the same parent
    // is not made a second time.
    std::map<std::string, bool> done;
    for (const ControlDef &d : defs) {
        if (name != d.parent)
            continue;
        if (done[d.name] || !holds_state(d))
            continue;
        done[d.name] = true;
        Row row;
        QWidget *w = make(d, container);
        if (d.kind == K::Group) {
            // A check box with a pair is not counted, so a pair counts once through its partner. A
            // group with three counted children weighs 4.
            int children = 0;
            for (const ControlDef &c : defs)
                children += std::string(c.parent) == d.name && !c.pair[0] ? 1 : 0;
            // A group's own controls stay in a single column (99 rows).
            lay_out(w, d.name, 99);
            row.left = w;
            row.span = true;
            row.weight = 1 + children;
        } else if (d.kind == K::Check && d.pair[0]) {
            row.left = w;
            for (const ControlDef &p : defs)
                if (std::string(p.name) == d.pair) {
                    row.right = make(p, container);
                    done[p.name] = true;
                    connect_events(p, row.right);
                }
        } else if (d.kind == K::Check || d.kind == K::Radio || d.kind == K::Text) {
            row.left = w;
            row.span = true;
        } else if (d.kind == K::Button) {
            row.right = w;
        } else {
            // The label's buddy lets its mnemonic move the focus to the control.
            row.right = w;
            if (d.caption && d.caption[0]) {
                auto *label = new QLabel(QString::fromUtf8(d.caption), container);
                label->setObjectName(QString::fromUtf8(d.name) + QStringLiteral("Label"));
                label->setBuddy(w);
                row.left = label;
            }
        }
        // sameCell resolves only to a row already made; a name that comes later in the table is
        // ignored.
        if (d.sameCell[0] && rowOf.count(d.sameCell))
            row.sameCellAs = rowOf[d.sameCell];
        connect_events(d, w);
        rowOf[d.name] = static_cast<int>(rows.size());
        rows.push_back(row);
    }
    // Each column its own grid, so that a tall group in one column does not stretch the rows of
    // the other.
    auto *columns = new QHBoxLayout(container);
    // placed holds the (column, line) of each row in row order, including shared-cell rows, so
    // sameCellAs indices stay valid as indices into it.
    std::vector<QGridLayout *> grids;
    int line = 0, weight = 0;
    std::vector<std::pair<int, int>> placed;
    for (const Row &r : rows) {
        if (r.sameCellAs >= 0) {
            const auto [c, l] = placed[r.sameCellAs];
            // The row shares the earlier row's grid cell, spanning both columns, and takes no new
            // line.
            grids[c]->addWidget(r.left, l, 0, 1, 2);
            placed.push_back({c, l});
            continue;
        }
        // A new column starts when the next row would push the weight past max_rows. weight > 0
        // keeps a column from starting empty: with max 12 and weight 10, a group of weight 4 opens
        // a new column, and a row heavier than 12 gets a column of its own.
        if (grids.empty() || (weight > 0 && weight + r.weight > max_rows)) {
            grids.push_back(new QGridLayout);
            // Column 1 takes the spare width, so controls widen and labels keep their size.
            grids.back()->setColumnStretch(1, 1);
            columns->addLayout(grids.back(), 1);
            line = 0;
            weight = 0;
        }
        QGridLayout *grid = grids.back();
        placed.push_back({static_cast<int>(grids.size()) - 1, line});
        if (r.span) {
            grid->addWidget(r.left, line, 0, 1, 2);
        } else {
            if (r.left)
                grid->addWidget(r.left, line, 0);
            if (r.right)
                grid->addWidget(r.right, line, 1);
        }
        weight += r.weight;
        ++line;
    }
    // An empty stretching row under the last one keeps the rows packed at the top.
    for (QGridLayout *grid : grids)
        grid->setRowStretch(grid->rowCount(), 1);
}

// Fills a page container with its pages, each in columns of at most 12 rows; a page that holds
// tabs has its other controls above them.
void TVortaISOOutputOptionForm::fill_pages(QTabWidget *pages, const std::string &name)
{
    const auto &defs = wizard_control_defs();
    for (const ControlDef &d : defs) {
        if (d.kind != K::Page || name != d.parent)
            continue;
        QWidget *page = make(d, pages);
        pages->addTab(page, QString::fromUtf8(d.caption));
        // Only the first tabs definition whose parent is this page is used.
        const auto tabs = std::find_if(defs.begin(), defs.end(), [&](const ControlDef &t) {
            return t.kind == K::Tabs && std::string(t.parent) == d.name;
        });
        if (tabs == defs.end()) {
            lay_out(page, d.name, 12);
            continue;
        }
        auto *box = new QVBoxLayout(page);
        auto *top = new QWidget(page);
        lay_out(top, d.name, 99);
        box->addWidget(top);
        outputPages_ = static_cast<QTabWidget *>(make(*tabs, page));
        // The recursion fills each tab page as a page, in columns of at most 12 rows.
        fill_pages(outputPages_, tabs->name);
        box->addWidget(outputPages_, 1);
    }
}

// Only top-level definitions are handled here: the picture, the step pages, and every definition
// with a dialog button role, which joins the right-aligned button row.
void TVortaISOOutputOptionForm::build()
{
    QWidget *picture = nullptr;
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (const ControlDef &d : wizard_control_defs()) {
        if (d.parent[0])
            continue;
        if (d.kind == K::Picture) {
            picture = make(d, this);
        } else if (d.kind == K::Steps) {
            optionPages_ = static_cast<QTabWidget *>(make(d, this));
            fill_pages(optionPages_, d.name);
        } else if (d.button != DialogButton::None) {
            QWidget *w = make(d, this);
            buttons->addWidget(w);
            connect_events(d, w);
            // As the default button, Finish is what Enter presses in a control that does not
            // handle it itself.
            if (d.button == DialogButton::Finish)
                static_cast<QPushButton *>(w)->setDefault(true);
        }
    }

    // The step pages take the spare height above the button row, and the picture sits to their
    // left.
    auto *right = new QVBoxLayout;
    right->addWidget(optionPages_, 1);
    right->addLayout(buttons);
    auto *main = new QHBoxLayout(this);
    main->addWidget(picture);
    main->addLayout(right, 1);
}

void TVortaISOOutputOptionForm::connect_events(const ControlDef &d, QWidget *w)
{
    const std::string name = d.name;
    if (d.button == DialogButton::Finish) {
        connect(static_cast<QPushButton *>(w), &QPushButton::clicked, this, [this] { FinishBtnClick(); });
        return;
    }
    if (d.button == DialogButton::Cancel) {
        // Cancel rejects at once; the wizard is not told.
        connect(static_cast<QPushButton *>(w), &QPushButton::clicked, this, &QDialog::reject);
        return;
    }
    switch (d.kind) {
    case K::Button:
    case K::Check:
    case K::Radio:
        // clicked fires only for user action, not for setChecked, so push's writes do not come
        // back here.
        if (commits_on_change(d))
            connect(static_cast<QAbstractButton *>(w), &QAbstractButton::clicked, this,
                    [this, name] { control_event(name); });
        break;
    case K::List: {
        auto *c = static_cast<QComboBox *>(w);
        if (commits_on_change(d))
            connect(c, &QComboBox::activated, this, [this, name] { control_event(name); });
        if (commits_on_leaving(d))
            c->installEventFilter(this);
        break;
    }
    case K::EditList:
        if (commits_on_leaving(d))
            connect(static_cast<QComboBox *>(w)->lineEdit(), &QLineEdit::editingFinished, this,
                    [this, name] { control_event(name); });
        break;
    case K::Spin:
        // valueChanged fires on every step. Values written by push are held back by the signal
        // blocker and by pushing_.
        if (commits_on_change(d))
            connect(static_cast<QDoubleSpinBox *>(w), &QDoubleSpinBox::valueChanged, this,
                    [this, name] { control_event(name); });
        if (commits_on_leaving(d))
            connect(static_cast<QAbstractSpinBox *>(w), &QAbstractSpinBox::editingFinished, this,
                    [this, name] { control_event(name); });
        break;
    case K::Edit:
    case K::ButtonEdit:
    case K::FileEdit: {
        auto *e = static_cast<QLineEdit *>(w);
        if (commits_on_leaving(d))
            connect(e, &QLineEdit::editingFinished, this, [this, name] { control_event(name); });
        if (d.kind == K::ButtonEdit) {
            QAction *a = e->findChild<QAction *>(q(name + "Button"));
            connect(a, &QAction::triggered, this, [this, name, e] {
                const QString before = e->text();
                // The wizard's "<name>Button" event may open a dialog that rewrites the text.
                control_event(name + "Button");
                // A text set by the dialog is not an edit the toolkit reports on leaving.
                if (e->text() != before)
                    pendingExit_.insert(name);
            });
            // The filter lets a text the dialog changed be committed when the field next loses
            // focus.
            e->installEventFilter(this);
        } else if (d.kind == K::FileEdit) {
            QAction *a = e->findChild<QAction *>(q(name + "Button"));
            // The save dialog starts at the current text. Cancel leaves the field and the wizard
            // untouched; a chosen file is set and committed as if the field had been left.
            connect(a, &QAction::triggered, this, [this, name, e] {
                const QString file =
                    QFileDialog::getSaveFileName(this, QString(), e->text(), QStringLiteral("All files (*)"));
                if (file.isEmpty())
                    return;
                e->setText(file);
                control_event(name);
            });
        }
        break;
    }
    default:
        break;
    }
}

bool TVortaISOOutputOptionForm::eventFilter(QObject *watched, QEvent *event)
{
    const std::string name = watched->objectName().toStdString();
    // A text field reports its leaving itself; a list has only the focus to tell it.
    const ControlDef *d = wizard_control_def(name);
    // control(name) == watched makes sure the filtered object is the registered widget and not
    // another object with the same name.
    if (event->type() == QEvent::FocusOut && d && d->kind == K::List && commits_on_leaving(*d) &&
        control(name) == watched)
        control_event(name);
    // erase returns 1 only for a pending name, so each text changed by a dialog is committed
    // exactly once, on its next focus-out.
    if (event->type() == QEvent::FocusOut && pendingExit_.erase(name))
        control_event(name);
    // The event is never consumed, so the widget still handles its own focus-out.
    return QDialog::eventFilter(watched, event);
}

void TVortaISOOutputOptionForm::control_event(const std::string &name)
{
    // Signals raised while push writes into widgets, or during destruction, must not reach the
    // wizard.
    if (pushing_)
        return;
    pull();
    const ControlDef *d = wizard_control_def(name);
    WizardView &v = wizard_->view();
    // Radios are not auto-exclusive, so the view does it: the clicked radio is checked and every
    // radio with the same parent is cleared. Clicking the second of three leaves only the second
    // checked.
    if (d && d->kind == K::Radio) {
        for (const ControlDef &o : wizard_control_defs())
            if (o.kind == K::Radio && std::string(o.parent) == d->parent)
                v.set_checked(o.name, o.name == name);
    }
    wizard_->control_event(name);
    push();
    // An empty or unknown name leaves the focus where it is.
    focus(wizard_->take_focus_request());
}

void TVortaISOOutputOptionForm::focus(const std::string &name)
{
    if (QWidget *w = control(name))
        w->setFocus(Qt::OtherFocusReason);
}

// Walks up from the focus widget to the first registered control (a line edit inside an editable
// list reaches its list). Returns the wizard's verdict, or true when no control is focused or the
// control does not commit on leaving.
bool TVortaISOOutputOptionForm::commit_focused()
{
    // A value confirmed with Enter has not been left yet: commit it as leaving would.
    for (QWidget *w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
        const std::string name = w->objectName().toStdString();
        const ControlDef *d = wizard_control_def(name);
        if (!d || control(name) != w)
            continue;
        if (!commits_on_leaving(*d))
            return true;
        if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
            s->interpretText();
        pull();
        const bool ok = wizard_->control_event(name);
        push();
        focus(wizard_->take_focus_request());
        return ok;
    }
    return true;
}

void TVortaISOOutputOptionForm::FinishBtnClick()
{
    // A refused commit keeps the dialog open and the wizard's Finish unasked.
    if (!commit_focused())
        return;
    pull();
    const bool ok = wizard_->FinishBtnClick();
    push();
    // On refusal the dialog stays open with the focus on the control the wizard names.
    if (!ok) {
        focus(wizard_->take_focus_request());
        return;
    }
    accept();
}

void TVortaISOOutputOptionForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The start control is used on the first show only; clearing it below keeps later shows from
    // refocusing.
    if (FStartControl && isVisible()) {
        // FormShow gets the start control's name and answers with the name of the control to
        // focus.
        const std::string focus_name = wizard_->FormShow(FStartControl->objectName().toStdString());
        push();
        focus(focus_name);
    }
    FStartControl = nullptr;
}

void TVortaISOOutputOptionForm::pull()
{
    // The tabs are the user's to pick; the wizard only picks one when it opens or refuses.
    wizard_->show_tab(outputPages_->currentIndex());
    // Copies each widget's current value into the wizard's view state of the same name. States
    // without a widget, and kinds that carry no value, are left as they are.
    for (auto &[name, state] : wizard_->view().all()) {
        QWidget *w = control(name);
        const ControlDef *d = wizard_control_def(name);
        if (!w || !d)
            continue;
        switch (d->kind) {
        case K::Check:
        case K::Radio:
            state.checked = static_cast<QAbstractButton *>(w)->isChecked();
            break;
        case K::List:
        case K::EditList: {
            auto *c = static_cast<QComboBox *>(w);
            state.index = c->currentIndex();
            // Only an editable list has typed text of its own.
            if (c->isEditable())
                state.text = c->currentText().toStdString();
            break;
        }
        case K::Spin:
            state.value = static_cast<QDoubleSpinBox *>(w)->value();
            break;
        case K::Edit:
        case K::ButtonEdit:
        case K::FileEdit:
            state.text = static_cast<QLineEdit *>(w)->text().toStdString();
            break;
        default:
            break;
        }
    }
}

void TVortaISOOutputOptionForm::push()
{
    pushing_ = true;
    // Only states marked dirty are written, and each is cleared as it is written, so the next push
    // writes only what the wizard changed since.
    for (auto &[name, s] : wizard_->view().all()) {
        if (!s.dirty)
            continue;
        s.dirty = false;
        QWidget *w = control(name);
        const ControlDef *d = wizard_control_def(name);
        if (!w || !d || !holds_state(*d))
            continue;
        // The blocker keeps this widget's signals quiet while its state is written.
        const QSignalBlocker block(w);
        w->setEnabled(s.enabled);
        // isVisibleTo(parent) reads the widget's own shown flag, ignoring hidden pages above it.
        // It is set only when it differs.
        if (w->isVisibleTo(w->parentWidget()) != s.visible)
            w->setVisible(s.visible);
        switch (d->kind) {
        case K::Button:
            if (!s.text.empty())
                static_cast<QPushButton *>(w)->setText(q(s.text));
            break;
        case K::Check:
        case K::Radio:
            static_cast<QAbstractButton *>(w)->setChecked(s.checked);
            break;
        case K::List:
        case K::EditList: {
            auto *c = static_cast<QComboBox *>(w);
            // Filling a list selects its first item by itself; the wizard selects nothing.
            if (itemVersions_[name] != s.itemsVersion || static_cast<int>(s.items.size()) != c->count()) {
                c->clear();
                for (const WizardItem &item : s.items)
                    c->addItem(q(item.text));
                itemVersions_[name] = s.itemsVersion;
            }
            // Written after any refill so the wizard's index, including -1 for none, replaces the
            // first item Qt selects by itself.
            c->setCurrentIndex(s.index);
            if (c->isEditable() && c->currentText() != q(s.text))
                c->setEditText(q(s.text));
            break;
        }
        case K::Spin:
            static_cast<QDoubleSpinBox *>(w)->setValue(s.value);
            break;
        case K::Edit:
        case K::ButtonEdit:
        case K::FileEdit:
            if (static_cast<QLineEdit *>(w)->text() != q(s.text))
                static_cast<QLineEdit *>(w)->setText(q(s.text));
            break;
        default:
            break;
        }
    }
    // The page and tab the wizard holds are applied on every push; pull has already given it the
    // user's tab.
    optionPages_->setCurrentIndex(wizard_->page());
    outputPages_->setCurrentIndex(wizard_->tab());
    setWindowTitle(q(wizard_->caption()));
    pushing_ = false;
}

bool run_output_wizard_dialog(QWidget *owner, _VOB_INFO *job, const QString &start_control)
{
    TVortaISOOutputOptionForm form(owner, job);
    // An unknown name gives a null start control, and showEvent then skips FormShow.
    if (!start_control.isEmpty())
        form.FStartControl = form.control(start_control.toStdString());
    return form.exec() == QDialog::Accepted;
}
