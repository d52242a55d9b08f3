/*
 * Turns mouse, key and focus events on the grid into calls on the window state and the tile rules,
 * and carries the state's signals back to the model, delegate and scroll bar. An arrow key only
 * moves the state's highlight; the change signal then updates the tiles and scrolls. relayout()
 * fits the tiles to the state's column count and runs before the list view handles a resize. While
 * an app is busy, a timer turns the spinner. The footer under the list recomputes its totals when
 * the lists, caches, offload records or registry change.
 */
#include "AppsWindow/Views/AppsGridView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppTileDelegate.h"
#include "AppsWindow/Views/AppsGridModel.h"
#include "Foundation/Views/ScaledScene.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using AppsGridRules::Direction;

AppsGridList::AppsGridList(AppsWindowState &state, QWidget *parent)
    : QListView(parent)
    , m_state(state)
    , m_model(new AppsGridModel(state, this))
    , m_delegate(new AppTileDelegate(this))
    , m_scroll(new QPropertyAnimation(verticalScrollBar(), "value", this))
    , m_spinner(new QTimer(this))
{
    setObjectName(u"appsGrid"_s);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // The highlight lives in the window state and reaches the tiles through the model, so the
    // view's own selection stays off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Always shown, so the width left for columns does not depend on the number of apps.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll bar count in pixels, which scrollToHighlighted() relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held and hovering would go unseen.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    m_scroll->setDuration(kScrollMs);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // 30 degrees is one of the delegate's twelve spokes, so a full turn takes 12 * 80 = 960
        // ms.
        m_angle = (m_angle + 30) % 360;
        m_delegate->setSpinnerAngle(m_angle);
        viewport()->update();
    });

    const auto highlight = [this] { m_model->setHighlightedID(m_state.highlightedAppID()); };
    for (auto signal : { &AppsWindowState::highlightedIndexChanged, &AppsWindowState::focusedTargetChanged,
             &AppsWindowState::listsChanged })
        connect(&state, signal, this, highlight);
    connect(&state, &AppsWindowState::highlightedIndexChanged, this, &AppsGridList::scrollToHighlighted);
    // The counterpart of focusInEvent(): there the Qt focus sets the state's target, here the
    // target sets the focus. A hidden grid leaves the focus alone.
    connect(&state, &AppsWindowState::focusedTargetChanged, this, [this] {
        if (m_state.focusedTarget() == AppsFocusTarget::Grid && isVisible() && !hasFocus())
            setFocus(Qt::OtherFocusReason);
    });
    // Busy marks come from the stores and the window's own set.
    const auto busy = [this] { followBusy(); };
    connect(&state, &AppsWindowState::uninstallingAppIDsChanged, this, busy);
    connect(&state.offloader(), &AppOffloader::busyKeyChanged, this, busy);
    connect(&state.relocator(), &AppRelocator::activeOpsChanged, this, busy);
    for (auto signal : { &AppRelocatorEngine::queueChanged, &AppRelocatorEngine::currentJobChanged })
        connect(&state.engine(), signal, this, busy);
}

int AppsGridList::gridWidth() const
{
    // Taken from the whole widget, not the viewport: relayout() sets the viewport's margins, and a
    // width that depended on them would feed back into the next pass.
    return width() - 2 * frameWidth();
}

void AppsGridList::relayout()
{
    const int w = gridWidth();
    // Settled first, since the tile width is derived from the column count, which is a divisor
    // below and so must be at least 1.
    m_state.updateGridColumns(w);
    const int columns = m_state.gridColumns();
    using namespace AppsGridRules;
    const int free = std::max(w - verticalScrollBar()->sizeHint().width(), 0);
    // Shares what padding and gaps leave among the columns, rounded down. Width left over by the
    // clamp goes into the margins.
    const int tile = std::clamp(
        (free - 2 * kHorizontalPadding - kColumnSpacing * (columns - 1)) / columns, kTileMinWidth, kTileMaxWidth);
    const int cell = tile + kColumnSpacing;
    // The viewport holds the columns' cells, centred, and the two pixels the list view wants
    // beyond the last one before it wraps; each cell carries half a spacing on either side of
    // its tile.
    constexpr int kWrapSlack = 2;
    // With 600 free and 5 cells of 116, left is (600 - 580 - 2) / 2 = 9 and right 600 - 9 - 580 -
    // 2 = 9, so the viewport is 582 wide: five cells and the slack. An odd pixel goes to the
    // right.
    const int left = std::max((free - columns * cell - kWrapSlack) / 2, 0);
    const int right = std::max(free - left - columns * cell - kWrapSlack, 0);
    m_delegate->setTileWidth(tile);
    setGridSize(QSize(cell, m_delegate->tileHeight(font()) + kRowSpacing));
    setViewportMargins(left, kVerticalPadding - kRowSpacing / 2, right, kVerticalPadding - kRowSpacing / 2);
}

void AppsGridList::resizeEvent(QResizeEvent *event)
{
    // Comes first, so the base class works with the new grid size and margins.
    relayout();
    QListView::resizeEvent(event);
}

void AppsGridList::scrollToHighlighted()
{
    const int index = m_state.highlightedIndex();
    if (index < 0 || index >= m_model->rowCount())
        return;
    const QRect rect = visualRect(m_model->index(index));
    QScrollBar *bar = verticalScrollBar();
    // visualRect() is relative to the viewport, so the bar's value is added. With the bar at 200,
    // a tile centred at 500 and a viewport 400 high, the target is 200 + 500 - 200 = 500, which
    // brings the tile to the middle unless the clamp stops it at an end.
    const int target = std::clamp(bar->value() + rect.center().y() - viewport()->height() / 2, bar->minimum(), bar->maximum());
    m_scroll->stop();
    // Starts from where the bar is now, so a key press in mid-scroll carries on without a jump.
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

void AppsGridList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        m_state.moveHighlight(Direction::Up);
        break;
    case Qt::Key_Down:
        m_state.moveHighlight(Direction::Down);
        break;
    case Qt::Key_Left:
        m_state.moveHighlight(Direction::Left);
        break;
    case Qt::Key_Right:
        m_state.moveHighlight(Direction::Right);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the keypad carries KeypadModifier and still opens the app; with Shift, Ctrl or
        // the like the key goes to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier) {
            QListView::keyPressEvent(event);
            return;
        }
        m_state.openHighlightedApp();
        break;
    case Qt::Key_Escape:
        m_state.closeWindow();
        break;
    default:
        // Returns before the accept below, so the base class decides whether the key travels on to
        // the parent.
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void AppsGridList::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    m_state.setFocusedTarget(AppsFocusTarget::Grid);
}

void AppsGridList::mousePressEvent(QMouseEvent *event)
{
    // A right click only opens the menu: the focus and the highlight stay where they are.
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const std::optional<AppTile> tile = index.isValid() ? std::optional(m_model->tile(index.row())) : std::nullopt;
        // A busy tile takes no click, the focus included.
        if (!tile || !tile->isBusy)
            setFocus(Qt::MouseFocusReason);
        if (tile)
            AppTileRules::click(*tile);
    }
    // The base class is not called, so a press neither sets a current item nor starts a selection
    // or drag.
    event->accept();
}

void AppsGridList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Qt delivers the second press of a double click here, after the first has gone through
    // mousePressEvent().
    if (event->button() == Qt::LeftButton && index.isValid())
        AppTileRules::doubleClick(m_model->tile(index.row()));
    event->accept();
}

void AppsGridList::hoverAt(const QPoint &position)
{
    const QModelIndex index = indexAt(position);
    const int row = index.isValid() ? index.row() : -1;
    // Movement inside one tile ends here, so the model hears only of changes. It ignores the -1
    // that stands for no tile.
    if (row == m_hoveredRow)
        return;
    m_model->setHovering(m_hoveredRow, false);
    m_hoveredRow = row;
    m_model->setHovering(row, true);
}

void AppsGridList::mouseMoveEvent(QMouseEvent *event)
{
    hoverAt(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void AppsGridList::leaveEvent(QEvent *event)
{
    // A point outside the viewport matches no tile, which clears the hover.
    hoverAt(QPoint(-1, -1));
    QListView::leaveEvent(event);
}

void AppsGridList::buildMenu(QMenu &menu, AppsGridModel &model, int row)
{
    const QColor tint = menu.palette().color(QPalette::WindowText);
    const QColor red = InspectorPalette::red();
    for (const AppTileRules::MenuEntry &entry : AppTileRules::menu(model.tile(row))) {
        switch (entry.kind) {
        case AppTileRules::MenuEntry::Kind::Divider:
            menu.addSeparator();
            break;
        case AppTileRules::MenuEntry::Kind::Section:
            menu.addSection(QString(entry.title).replace(u'&', u"&&"_s));
            break;
        case AppTileRules::MenuEntry::Kind::Action:
        case AppTileRules::MenuEntry::Kind::SizeRow: {
            // An ampersand shows as itself ("Data & caches"), never as a mnemonic.
            QAction *action = menu.addAction(
                SymbolImage::icon(entry.symbol, entry.destructive ? red : tint), QString(entry.title).replace(u'&', u"&&"_s));
            action->setProperty("symbolName", entry.symbol);
            action->setProperty("destructive", entry.destructive);
            action->setEnabled(entry.enabled);
            // The entry is gone after the loop while the menu lives on, so its function is copied
            // into the lambda. An entry without one stays unconnected.
            if (entry.action)
                QObject::connect(action, &QAction::triggered, &menu, [run = entry.action] { run(); });
            break;
        }
        }
    }
}

void AppsGridList::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the Menu key, Shift+F10) the menu is the highlighted tile's.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    // With nothing highlighted, an index of -1 gives an invalid index and no menu opens.
    const QModelIndex index = keyboard ? m_model->index(m_state.highlightedIndex(), 0) : indexAt(event->pos());
    if (!index.isValid())
        return;
    // No parent: where the grid is drawn inside a scaled scene (the simple window's Apps tab)
    // a child menu would be drawn inside that scene too, off where the user clicked, rather
    // than as a window of its own.
    QMenu menu;
    menu.setObjectName(u"appTileMenu"_s);
    menu.setFont(font());
    buildMenu(menu, *m_model, index.row());
    // Where the user sees the point: inside a scaled scene the widget's own mapping to the
    // screen is not where it shows.
    const QPoint local = keyboard ? visualRect(index).center() : event->pos();
    const QRect shown = screenRectOf(*viewport());
    // A viewport 800 wide shown at 400 gives 0.5, so a click at (100, 60) opens the menu (50, 30)
    // from the shown corner. A width of 0 falls back to 1 instead of dividing by zero.
    const double scale = viewport()->width() > 0 ? double(shown.width()) / viewport()->width() : 1.0;
    menu.exec(shown.topLeft() + (QPointF(local) * scale).toPoint());
}

void AppsGridList::followBusy()
{
    bool any = false;
    for (const AppEntry &app : m_model->entries()) {
        // An assignment, not a comparison: the loop stops at the first busy app and leaves `any`
        // true.
        if ((any = m_state.isBusy(app)))
            break;
    }
    // start() on a running timer restarts its interval, so frequent busy signals would hold the
    // spinner back.
    if (any && !m_spinner->isActive())
        m_spinner->start();
    else if (!any)
        m_spinner->stop();
    // Needed even when the timer's state is unchanged, since one app may have finished while
    // another is still busy.
    m_model->redrawAll();
}

AppsGridView::AppsGridView(AppsWindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_list(new AppsGridList(state, this))
    , m_footer(new QWidget(this))
    , m_onThisMac(new QLabel(m_footer))
    , m_fastDrive(new QLabel(m_footer))
    , m_total(new QLabel(m_footer))
    , m_hint(new QLabel(m_footer))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_list, 1);
    column->addWidget(InspectorPalette::separatorLine(this));
    m_footer->setObjectName(u"totalsFooter"_s);
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(16);
    const QFont caption2 = InspectorPalette::font(m_footer, -2.5);
    const QColor secondary = InspectorPalette::secondary(m_footer);
    const auto labelled = [&](const QString &symbol, QLabel *text, const QColor &colour) {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(InspectorPalette::symbolLabel(symbol, 11, colour, m_footer));
        pair->addWidget(text);
        row->addLayout(pair);
    };
    for (QLabel *label : { m_onThisMac, m_fastDrive, m_total, m_hint }) {
        label->setFont(caption2);
        label->setTextFormat(Qt::PlainText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == m_fastDrive ? InspectorPalette::accent(m_footer) : secondary);
        label->setPalette(palette);
    }
    labelled(u"internaldrive"_s, m_onThisMac, secondary);
    labelled(u"externaldrive.fill"_s, m_fastDrive, InspectorPalette::accent(m_footer));
    row->addWidget(m_total);
    row->addStretch(1);
    row->addWidget(m_hint);
    column->addWidget(m_footer);

    for (auto signal : { &AppsWindowState::listsChanged, &AppsWindowState::cachesTotalBytesChanged })
        connect(&state, signal, this, &AppsGridView::refreshFooter);
    connect(&state.offloader(), &AppOffloader::recordsChanged, this, &AppsGridView::refreshFooter);
    connect(&state.registry(), &RelocatedAppRegistry::entriesChanged, this, &AppsGridView::refreshFooter);
    // Fills the labels now, without waiting for a first signal.
    refreshFooter();
}

void AppsGridView::refreshFooter()
{
    // The texts are worked out together from current values, so it does not matter which signal
    // led here.
    const AppsGridRules::FooterTexts texts = AppsGridRules::footerTexts(
        AppListRules::internalAppsBytes(m_state.snapshot()), m_state.cachesTotalBytes(), m_state.driveAppsBytes());
    m_onThisMac->setText(texts.onThisMac);
    m_fastDrive->setText(texts.fastDrive);
    m_total->setText(texts.total);
    m_hint->setText(texts.hint);
}

QStringList AppsGridView::footerTexts() const
{
    return { m_onThisMac->text(), m_fastDrive->text(), m_total->text(), m_hint->text() };
}
