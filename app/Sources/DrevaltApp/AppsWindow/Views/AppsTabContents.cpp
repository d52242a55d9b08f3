/*
 * Shows one tab as a stack of pages, and lays a progress card over the window while the offloader
 * is busy. Signals from the window state, offloader, relocator and engine restart one zero-delay
 * timer, whose timeout runs refresh(); that reads the state afresh, picks a page and hands the
 * list its keys and a function that makes row widgets. Status polls go through followStatus()
 * instead, which rebuilds the rows when the drive facts they were built for have changed. Hidden
 * tabs skip this work and catch up in showEvent(). The overlay follows the offloader's busy key
 * and status text on its own.
 */
#include "AppsWindow/Views/AppsTabContents.h"

#include <QEvent>
#include <QShowEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocator.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppsWindow/AppListRules.h"
#include "AppsWindow/AppRowRules.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppRowList.h"
#include "AppsWindow/Views/AppTabRows.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Foundation/Views/SceneOpacityEffect.h"
#include "Foundation/Views/Spinner.h"
#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

// Pages go into the stack in a fixed order that refresh() relies on: the list at 0, the empty
// state at 1 and, on the Internal tab, the scanning view at 2.
AppsTabContent::AppsTabContent(AppsWindowState &state, Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_kind(kind)
    , m_stack(new QStackedWidget(this))
    , m_listPage(new QWidget(m_stack))
    , m_list(new AppRowList(kind == Kind::Offloaded ? 62 : 88, m_listPage))
    , m_empty(new AppsEmptyStateView(m_stack))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);
    auto *listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(m_list, 1);
    if (kind == Kind::Moved) {
        m_summary = new QLabel(m_listPage);
        m_summary->setTextFormat(Qt::PlainText);
        m_summary->setFont(InspectorPalette::font(m_summary, -2));
        m_summary->setForegroundRole(QPalette::PlaceholderText);
        m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_summary->setContentsMargins(16, 10, 16, 10);
        listColumn->addWidget(m_summary);
    }
    m_stack->addWidget(m_listPage);
    auto *emptyPage = new QWidget(m_stack);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setContentsMargins(40, 40, 40, 40);
    emptyColumn->addWidget(m_empty);
    m_stack->addWidget(emptyPage);
    if (kind == Kind::Internal) {
        m_scanning = makeScanningView();
        m_stack->addWidget(m_scanning);
    }

    // Several stores often publish together: one rebuild for all of them.
    auto *coalesce = new QTimer(this);
    // Each start() restarts the pending shot, so five signals raised in one go lead to a single
    // refresh() once control is back in the event loop.
    coalesce->setSingleShot(true);
    coalesce->setInterval(0);
    connect(coalesce, &QTimer::timeout, this, &AppsTabContent::refresh);
    const auto later = [coalesce] { coalesce->start(); };
    for (auto signal : { &AppsWindowState::listsChanged, &AppsWindowState::isLoadingChanged,
             &AppsWindowState::classificationsChanged, &AppsWindowState::movingBackIDsChanged })
        connect(&state, signal, this, later);
    connect(&state.offloader(), &AppOffloader::busyKeyChanged, this, later);
    connect(&state.relocator(), &AppRelocator::activeOpsChanged, this, later);
    for (auto signal : { &AppRelocatorEngine::queueChanged, &AppRelocatorEngine::currentJobChanged,
             &AppRelocatorEngine::lastFailuresChanged })
        connect(&state.engine(), signal, this, later);
    // Status refreshes bypass the timer because followStatus() decides for itself whether a
    // rebuild is needed.
    if (state.statusModel())
        connect(state.statusModel(), &StatusModel::statusRefreshed, this, &AppsTabContent::followStatus);
    refresh();
}

QWidget *AppsTabContent::makeScanningView()
{
    auto *view = new QWidget(m_stack);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new Spinner(32, view), 0, Qt::AlignHCenter);
    auto *title = new QLabel(u"Scanning your apps…"_s, view);
    title->setFont(InspectorPalette::font(view, -0.5));
    title->setForegroundRole(QPalette::PlaceholderText);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *detail = new QLabel(u"Checking /Applications and working out which apps are safe to relocate."_s, view);
    detail->setFont(InspectorPalette::font(view, -2));
    detail->setForegroundRole(QPalette::PlaceholderText);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    column->addWidget(detail);
    column->addStretch(1);
    return view;
}

// Catches up on refreshes skipped while the tab was hidden. Spontaneous show events come from the
// window system, for instance when a minimised window is restored; isVisible() stays true for a
// minimised window, so its rows were kept current meanwhile.
void AppsTabContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Also a drive can come and go without the status changing: look again on every showing.
    if (!event->spontaneous())
        refresh();
}

// Translates the current page into the widget callers know. The empty state sits in a wrapper page
// that gives it margins, so m_empty is never the stack's current widget. On tabs without a
// scanning view m_scanning is null and matches no page.
QWidget *AppsTabContent::shown() const
{
    QWidget *page = m_stack->currentWidget();
    if (page == m_listPage)
        return m_list;
    if (page == m_scanning)
        return m_scanning;
    return m_empty;
}

AppsTabContent::DriveFacts AppsTabContent::driveFacts() const
{
    return { m_state.driveAppsFolder(), m_state.serviceStatusPathExists() };
}

// Runs after each status refresh. If the drive's folder and presence equal those the rows were
// built for, it just moves the age texts on; if either differs, say the drive was unplugged and
// present went from true to false, it rebuilds.
void AppsTabContent::followStatus()
{
    if (!isVisible())
        return;
    // A rebuild drops the pointer's hover and can lose a click whose press and release
    // straddle it: only a change the rows show builds them again.
    if (driveFacts() != m_builtFor) {
        refresh();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (QWidget *row : m_list->madeRows()) {
        if (auto *moved = qobject_cast<MovedAppRow *>(row))
            moved->showAge(now);
        else if (auto *offloaded = qobject_cast<OffloadedAppRow *>(row))
            offloaded->showAge(now);
    }
}

// Each case fetches its entries, shows a placeholder page and clears the list if there are none,
// and otherwise passes keys and a row maker to the list. Keys and entries are in the same order,
// so index i in the maker picks the entry behind row i.
void AppsTabContent::refresh()
{
    // A hidden tab is rebuilt when it shows: thousands of rows need not follow every verdict.
    if (!isVisible())
        return;
    AppsWindowState &state = m_state;
    // Recorded for every rebuild, whatever caused it, so that the next status refresh compares
    // with the rows now in the list.
    m_builtFor = driveFacts();
    std::vector<AppRowList::Row> rows;
    switch (m_kind) {
    case Kind::Internal: {
        // An empty result is ambiguous: while the state is loading the scanning page shows,
        // otherwise the text points at the filters.
        const std::vector<AppEntry> apps = AppListRules::internalApps(state.snapshot());
        if (apps.empty()) {
            if (state.isLoading()) {
                m_stack->setCurrentWidget(m_scanning);
            } else {
                m_empty->setContent(u"checkmark.seal.fill"_s, u"No apps match the current filter"_s,
                    u"Lower the 'older than' threshold or untick 'Hide running'."_s);
                m_stack->setCurrentIndex(1);
            }
            m_list->setRows({}, {});
            return;
        }
        for (const AppEntry &app : apps)
            rows.push_back({ app.id, app.name });
        // The maker owns a copy of the entries, because the list may call it after refresh() has
        // returned; the state is captured by reference and must outlive the list.
        m_list->setRows(std::move(rows), [&state, apps](int i, QWidget *parent) -> QWidget * {
            return new InternalAppRow(state, apps[std::size_t(i)], parent);
        });
        break;
    }
    case Kind::Moved: {
        const std::vector<RelocatedAppEntry> entries = state.registry().entries();
        if (entries.empty()) {
            m_empty->setContent(u"tray"_s, u"No apps moved yet"_s,
                u"Move apps from the Internal tab. They'll appear here with a 'Move back' option."_s);
            m_stack->setCurrentIndex(1);
            m_list->setRows({}, {});
            return;
        }
        for (const RelocatedAppEntry &entry : entries)
            rows.push_back({ entry.id.toString(QUuid::WithoutBraces), entry.displayName });
        m_summary->setText(AppRowRules::movedSummaryText(entries));
        m_list->setRows(std::move(rows), [&state, entries](int i, QWidget *parent) -> QWidget * {
            const RelocatedAppEntry &entry = entries[std::size_t(i)];
            return new MovedAppRow(state, entry, state.movingBackIDs().contains(entry.id), parent);
        });
        break;
    }
    case Kind::Offloaded: {
        const std::vector<OffloadRecord> records = state.offloader().records();
        if (records.empty()) {
            m_empty->setContent(u"tray.and.arrow.down"_s, u"Nothing offloaded yet"_s,
                u"Offload an app from the Internal tab to archive it (and its data) on your fast drive. It frees the most space and you can restore it any time."_s);
            m_stack->setCurrentIndex(1);
            m_list->setRows({}, {});
            return;
        }
        for (const OffloadRecord &record : records)
            rows.push_back({ record.id, record.displayName });
        m_list->setRows(std::move(rows), [&state, records](int i, QWidget *parent) -> QWidget * {
            const OffloadRecord &record = records[std::size_t(i)];
            return new OffloadedAppRow(state, AppRowRules::archivedBundlePath(record), record,
                AppRowRules::isRestoring(state.offloader().busyKey(), record), parent);
        });
        break;
    }
    }
    m_stack->setCurrentWidget(m_listPage);
}

// Starts hidden and transparent, then calls follow() once, so an overlay created while the
// offloader is already busy comes up at once. A parent is required, as its size and events are
// used here.
OffloadProgressOverlay::OffloadProgressOverlay(AppsWindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_card(new QWidget(this))
    , m_sentence(new QLabel(m_card))
{
    setObjectName(u"offloadProgressOverlay"_s);
    m_card->setObjectName(u"offloadCard"_s);
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setFixedWidth(360);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.08);
    // The #offloadCard selector, which must match the object name set above, keeps the fill and
    // border off the labels inside the card.
    m_card->setStyleSheet(u"#offloadCard { background: %1; border: 1px solid %2; border-radius: 18px; }"_s.arg(
        InspectorPalette::css(InspectorPalette::faded(palette().color(QPalette::Window), 0.94)),
        InspectorPalette::css(border)));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(14);
    column->addWidget(new Spinner(26, m_card), 0, Qt::AlignHCenter);
    m_sentence->setTextFormat(Qt::PlainText);
    m_sentence->setFont(InspectorPalette::font(m_card, 0, QFont::DemiBold));
    m_sentence->setAlignment(Qt::AlignCenter);
    m_sentence->setWordWrap(true);
    column->addWidget(m_sentence);
    auto *hint = new QLabel(u"Keep this window open until it finishes."_s, m_card);
    hint->setFont(InspectorPalette::font(m_card, -2));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    auto *centre = new QVBoxLayout(this);
    centre->addWidget(m_card, 0, Qt::AlignCenter);

    auto *fade = new SceneOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    // No layout manages the overlay, so it watches its parent's resize events to keep covering it.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
    connect(&state.offloader(), &AppOffloader::busyKeyChanged, this, &OffloadProgressOverlay::follow);
    connect(&state.offloader(), &AppOffloader::statusTextChanged, this, &OffloadProgressOverlay::follow);
    follow();
}

bool OffloadProgressOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void OffloadProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 31));
    // The card's shadow, 6 down, fading over 20: the fade's own effect allows no nested one.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF card = QRectF(m_card->geometry()).translated(0, 6);
    // Ten rounded rectangles, from 10 pixels beyond the card down to 1, are stacked at alpha 8 (84
    // / 10 in integers). The outermost ring gets one layer, about 3% black, and the innermost area
    // ten, about 27%. The radius grows with the step to keep the corners concentric.
    for (int step = 10; step >= 1; --step) {
        painter.setBrush(QColor(0, 0, 0, 84 / 10));
        painter.drawRoundedRect(card.adjusted(-step, -step, step, step), 18 + step, 18 + step);
    }
}

// The sentence is renewed on every call, while the fade runs only when busy flips. Both offloader
// signals land here, so status changes during one job must not start another animation.
void OffloadProgressOverlay::follow()
{
    m_sentence->setText(AppRowRules::overlayText(m_state.offloader().statusText()));
    const bool busy = m_state.offloader().busyKey().has_value();
    if (busy == m_raised)
        return;
    m_raised = busy;
    auto *fade = static_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    // Without a start value the animation begins at the current opacity. If work ends at 0.4
    // during the fade in, the fade out runs from 0.4 to 0 with no jump.
    auto *animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(kFadeMs);
    animation->setEndValue(busy ? 1.0 : 0.0);
    if (busy) {
        setGeometry(parentWidget()->rect());
        show();
        raise();
    } else {
        // Hiding waits for the fade to end, and is skipped if new work has raised the overlay
        // again in the meantime.
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            if (!m_raised)
                hide();
        });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
