/*
 * Builds the lasting widgets of the popover once, then keeps them current by running render()
 * whenever the model, a store or a shared service signals a change. render() reads the state
 * afresh, picks one of four service areas and hands the figures to the child widgets. Layout
 * changes meet in one queued height report, which reaches the host only when the height has really
 * moved. refresh() is a chain of asynchronous steps behind a single flag, and the dialogs are
 * window-modal and held through guarded pointers that clear themselves on deletion.
 */
#include "Popover/Views/ContentView.h"

#include <cmath>

#include <QDialog>
#include <QEvent>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "AppRelocation/AppRelocationStartup.h"
#include "Foundation/AppVersion.h"
#include "Cloud/CloudLaunch.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Popover/ServiceRows.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/BottomBar.h"
#include "Popover/Views/CapacityCardsView.h"
#include "Popover/Views/CountersLine.h"
#include "Popover/Views/FreeSpaceResultBlock.h"
#include "Popover/Views/HeaderView.h"
#include "Popover/Views/LogPushConsentView.h"
#include "Popover/Views/MorePanel.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"
#include "Popover/Views/ServiceInstallPanel.h"
#include "Popover/Views/ServiceStoppedCard.h"
#include "Foundation/Views/Spinner.h"
#include "Popover/Views/StatusRowsView.h"
#include "Relocation/LocalFolderMover.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Space/Views/FreeSpaceProgressView.h"
#include "Space/Views/ICloudOptimiserView.h"
#include "Transfers/SyncManager.h"
#include "Updates/ManifestFetcher.h"

using namespace Qt::StringLiterals;
using PopoverPalette::TextStyle;

namespace
{

// The click on More that closes its panel reaches More too: it must not open it again.
constexpr qint64 kReopenGuardMs = 250;
// Shared by divider() and naturalHeight(), so the measured height always matches the line that is
// drawn.
constexpr int kDividerHeight = 1;

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(kDividerHeight);
    line->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the alpha channel, as in #40000000 for a quarter-opaque black; plain name()
    // would drop it and draw a translucent colour as a solid line. The colour is read once, from
    // the parent's palette at this moment.
    line->setStyleSheet(u"background: %1;"_s.arg(PopoverPalette::quaternaryLabel(parent->palette()).name(QColor::HexArgb)));
    return line;
}

// An empty place a later section fills.
QWidget *place(const QString &name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    // An explicit hide() outlasts the showing of the parent, so the place takes no room in its
    // layout until it is made visible by name.
    w->hide();
    return w;
}

// Installs the new layout on the widget, so a widget goes through here once. The zero defaults
// replace the margins and spacing of the platform style, which would otherwise add to the reported
// height.
QVBoxLayout *column(QWidget *w, int margin = 0, int spacing = 0)
{
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

ContentView::ContentView(StatusModel *model, ContentViewActions actions, ContentViewStores stores, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_stores(std::move(stores))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(u"contentView"_s);
    // The order matters: render() writes to widgets that build() creates and calls the clock set
    // above, so it comes last. Observing before the first render means no later change is missed.
    build();
    buildShortcuts();
    observeStores();
    render();
}

// Nothing is deleted by hand: the widgets belong to their Qt parents, and connections with this
// view as receiver or context end with it.
ContentView::~ContentView() = default;

// The scroll area holds the header and the sections, while the bottom bar is added to the outer
// layout and so stays in view when the content scrolls.
void ContentView::build()
{
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QVBoxLayout *outer = column(this);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"popoverScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the viewport; otherwise it would keep a size of its
    // own, and with the horizontal bar off the overflow could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollContent = new QWidget(m_scroll);
    m_scrollContent->setObjectName(u"scrollContent"_s);
    QVBoxLayout *content = column(m_scrollContent);

    m_header = new HeaderView(AppVersion::currentAppVersion(), m_scrollContent);
    connect(m_header, &HeaderView::minimizeRequested, this, &ContentView::closePopover);
    connect(m_header, &HeaderView::refreshRequested, this, &ContentView::refresh);
    content->addWidget(m_header);

    // Sibling of the consent place further down. render() shows one and hides the other, while the
    // header stays above both.
    m_containerSections = new QWidget(m_scrollContent);
    QVBoxLayout *sections = column(m_containerSections);
    buildTopBanners(sections);
    buildLogPush(sections);
    sections->addWidget(divider(m_containerSections));

    m_serviceArea = new QWidget(m_containerSections);
    m_serviceArea->setObjectName(u"serviceArea"_s);
    QVBoxLayout *area = column(m_serviceArea);
    // The stopped card, the waiting view and the running view all live here for good, and
    // renderServiceArea() shows one of them at most. The install panel is made on demand and put
    // in above them, at index 0.
    m_stoppedCard = new ServiceStoppedCard(m_model, m_serviceArea);
    area->addWidget(m_stoppedCard);

    m_waitingView = new QWidget(m_serviceArea);
    m_waitingView->setObjectName(u"waitingView"_s);
    m_waitingView->setMinimumHeight(120);
    QVBoxLayout *waiting = column(m_waitingView, 16, 8);
    waiting->addStretch();
    waiting->addWidget(new Spinner(16, m_waitingView), 0, Qt::AlignHCenter);
    auto *waitingText = new QLabel(u"Service is running \u2014 waiting for first status tick\u2026"_s, m_waitingView);
    waitingText->setFont(PopoverPalette::font(TextStyle::Caption));
    PopoverPalette::setTextColour(waitingText, PopoverPalette::colour(PopoverColour::Secondary, palette()));
    waiting->addWidget(waitingText, 0, Qt::AlignHCenter);
    waiting->addStretch();
    area->addWidget(m_waitingView);

    m_runningView = new QWidget(m_serviceArea);
    m_runningView->setObjectName(u"runningView"_s);
    QVBoxLayout *running = column(m_runningView);
    m_statusRows = new StatusRowsView(m_runningView);
    running->addWidget(m_statusRows);
    running->addWidget(divider(m_runningView));
    m_cards = new CapacityCardsView(m_runningView);
    running->addWidget(m_cards);
    m_resultBannerPlace = place(u"freeSpaceResultBannerPlace"_s, m_runningView);
    QVBoxLayout *result = column(m_resultBannerPlace);
    // The divider sits inside the place, so it disappears together with the result block and
    // leaves no double line.
    result->addWidget(divider(m_resultBannerPlace));
    m_resultBlock = new FreeSpaceResultBlock(m_resultBannerPlace);
    // The time of dismissal is kept in the store and not in the view. Without a store the click
    // only leads to another render.
    connect(m_resultBlock, &FreeSpaceResultBlock::dismissed, this, [this] {
        if (m_stores.freeSpace)
            m_stores.freeSpace->setAcknowledgedAt(QDateTime::currentDateTime());
        render();
    });
    connect(m_resultBlock, &FreeSpaceResultBlock::tipChosen, this, &ContentView::runTip);
    result->addWidget(m_resultBlock);
    running->addWidget(m_resultBannerPlace);
    running->addWidget(divider(m_runningView));
    // The section asks for its dialogs through signals, because this view owns them and the flags
    // that tell whether they are open.
    m_actionsSection = new ActionsSection(m_model, m_actions, m_stores, m_runningView);
    connect(m_actionsSection, &ActionsSection::freeSpaceProgressRequested, this,
        [this] { setShowFreeSpaceProgress(true); });
    connect(m_actionsSection, &ActionsSection::rollbackConfirmRequested, this,
        [this] { setShowRollbackConfirm(true); });
    running->addWidget(m_actionsSection);
    running->addWidget(divider(m_runningView));
    m_counters = new CountersLine(AppVersion::currentAppVersion(), m_runningView);
    running->addWidget(m_counters);
    area->addWidget(m_runningView);
    sections->addWidget(m_serviceArea);
    content->addWidget(m_containerSections);

    m_consentPlace = place(u"logPushConsentPlace"_s, m_scrollContent);
    m_logPushConsent = new LogPushConsentView(m_consentPlace);
    connect(m_logPushConsent, &LogPushConsentView::disableRequested, this, &ContentView::disableLogPush);
    connect(m_logPushConsent, &LogPushConsentView::continueRequested, this, &ContentView::continueWithLogPush);
    column(m_consentPlace)->addWidget(m_logPushConsent);
    content->addWidget(m_consentPlace);
    // Takes up the spare height when the window is taller than its content, so the sections stay
    // packed at the top.
    content->addStretch(1);
    // QScrollArea needs the layout to be in place before the widget is handed over, so this stays
    // after the sections are added. The scroll area owns the widget from here on.
    m_scroll->setWidget(m_scrollContent);
    outer->addWidget(m_scroll, 1);
    // This is the divider that naturalHeight() adds to the scroll content and the bottom bar.
    outer->addWidget(divider(this));

    m_bottomBar = new BottomBar(m_actions, this);
    connect(m_bottomBar, &BottomBar::moreRequested, this, &ContentView::toggleMoreMenu);
    outer->addWidget(m_bottomBar);

    // The natural height is the sum of these two parts, so watching both for layout events catches
    // a change in any nested section.
    m_scrollContent->installEventFilter(this);
    m_bottomBar->installEventFilter(this);
}

void ContentView::buildShortcuts()
{
    const auto add = [this](QKeyCombination keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(QKeySequence(keys), this);
        // The keys work whichever widget in the active window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [action = std::move(action)] {
            // The host may leave an action unset, and calling an empty std::function throws, so
            // such a shortcut does nothing.
            if (action)
                action();
        });
    };
    add(Qt::CTRL | Qt::Key_W, [this] { closePopover(); });
    add(Qt::CTRL | Qt::Key_R, [this] {
        if (!m_state.isRefreshing)
            refresh();
    });
    add(Qt::CTRL | Qt::Key_L, m_actions.openLog);
    add(Qt::CTRL | Qt::Key_I, m_actions.openDriveInspector);
    add(Qt::CTRL | Qt::Key_Question, m_actions.openHelp);
    add(Qt::CTRL | Qt::Key_Q, m_actions.quit);
}

void ContentView::observeStores()
{
    const QPointer self(this);
    // For stores that take a plain callback instead of a signal. Such a callback isn't cut off
    // when the view is destroyed, so it checks the guarded pointer first.
    const auto rerender = [self] {
        if (self)
            self->render();
    };
    if (m_model) {
        // Every poll, changed or not: the status line ages with the clock and the free-space
        // result is a file of its own.
        connect(m_model, &StatusModel::statusRefreshed, this, [this] {
            render();
            // The result is read again only once there is a status, since the running view that
            // shows it needs one.
            if (m_model && m_model->status())
                reloadFreeSpaceResult();
        });
        connect(m_model, &StatusModel::serviceInstalledChanged, this, &ContentView::render);
        connect(&FullDiskAccess::shared(), &FullDiskAccess::isGrantedChanged, this, &ContentView::render);
        connect(&FstabAuditor::shared(), &FstabAuditor::hasLegacyEntryChanged, this, &ContentView::render);
        connect(m_model, &StatusModel::serviceLoadedChanged, this, &ContentView::render);
        connect(m_model, &StatusModel::actionsInFlightChanged, this, &ContentView::render);
        connect(m_model, &StatusModel::actionOutputChanged, this, &ContentView::render);
    }
    connect(&LocalFolderMover::shared(), &LocalFolderMover::jobsChanged, this, &ContentView::render);
    connect(&debugLogger(), &LocalDebugLogger::pendingConsentChanged, this, &ContentView::render);
    connect(&debugLogger(), &LocalDebugLogger::isActiveChanged, this, &ContentView::render);
    if (m_stores.freeSpace) {
        m_stores.freeSpace->observeRunning(rerender);
        connect(m_stores.freeSpace, &FreeSpaceResult::changed, this, &ContentView::render);
    }
    if (m_stores.appRelocator)
        m_stores.appRelocator->observePendingJobs(rerender);
    if (m_stores.syncManager)
        connect(m_stores.syncManager, &SyncManager::changed, this, &ContentView::render);
}

// Can run any number of times, because it works from the current state and not from a record of
// what changed. If the model is gone it returns and leaves the last display in place.
void ContentView::render()
{
    if (!m_model)
        return;
    const PopoverStatusRules::Inputs in { m_model->serviceInstalled(), m_model->serviceLoaded(), m_model->status() };
    m_header->setStatus(PopoverStatusRules::icon(in), PopoverStatusRules::colour(in),
        PopoverStatusRules::text(in, m_clock(), PopoverStatusRules::realDrivePresence()));
    m_header->setRefreshing(m_state.isRefreshing);

    // The first test that fails decides, so a service that is not installed shows the install
    // panel even if an old status is still held. Running is reached only with a status present,
    // which the dereference below relies on.
    const ServiceArea area = !in.serviceInstalled ? ServiceArea::InstallPanel
        : !in.serviceLoaded                       ? ServiceArea::Stopped
        : !in.status                              ? ServiceArea::Waiting
                                                  : ServiceArea::Running;
    renderServiceArea(area);
    renderTopBanners();
    renderLogPush();
    m_stoppedCard->render();
    if (area == ServiceArea::Running) {
        const ServiceStatus &s = *in.status;
        m_statusRows->setRows(ServiceRows::statusRows(s));
        m_cards->setCards(PopoverStatusRules::internalCard(s), PopoverStatusRules::driveCard(s));
        m_actionsSection->render(s);
        m_counters->render(s);
        renderFreeSpaceResult();
    }
    renderMorePanel();

    const bool consent = debugLogger().pendingConsent();
    // Visibility is touched only when the consent state flips, or on the first pass, when
    // m_consent still holds its default and not something already applied.
    if (consent != m_consent || !m_areaShown) {
        m_consent = consent;
        m_containerSections->setVisible(!consent);
        m_consentPlace->setVisible(consent);
    }
    // Set only after renderServiceArea() and the consent test have both seen it false on the first
    // pass.
    m_areaShown = true;
    scheduleHeightReport();
}

void ContentView::renderServiceArea(ServiceArea area)
{
    // m_area starts as Waiting before anything has been applied. Without the second test, a first
    // state of Waiting would return here and leave the stopped card and the running view showing
    // beside the waiting view.
    if (area == m_area && m_areaShown)
        return;
    m_area = area;
    // A panel shown afresh starts afresh: its own installer, no error, not started.
    if (area == ServiceArea::InstallPanel && !m_installPanel) {
        m_installPanel = new ServiceInstallPanel(m_model, m_serviceArea);
        // The cast holds because column() gave the service area a QVBoxLayout.
        static_cast<QVBoxLayout *>(m_serviceArea->layout())->insertWidget(0, m_installPanel);
    } else if (area != ServiceArea::InstallPanel && m_installPanel) {
        // Hidden at once, since deleteLater() waits for the event loop and also keeps the panel
        // valid if its own code is still on the call stack. Clearing the pointer lets a quick
        // return to this area make a new panel.
        m_installPanel->hide();
        m_installPanel->deleteLater();
        m_installPanel = nullptr;
    }
    m_stoppedCard->setVisible(area == ServiceArea::Stopped);
    m_waitingView->setVisible(area == ServiceArea::Waiting);
    m_runningView->setVisible(area == ServiceArea::Running);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reloadFreeSpaceResult();
    // reportHeight() drops reports while the view is hidden, so showing it has to ask for a new
    // one.
    scheduleHeightReport();
}

void ContentView::reloadFreeSpaceResult()
{
    if (m_stores.freeSpace)
        m_stores.freeSpace->reload();
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_scrollContent || watched == m_bottomBar)
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        scheduleHeightReport();
    // The filter only watches: the event still goes on to its own widget.
    return QWidget::eventFilter(watched, event);
}

double ContentView::naturalHeight() const
{
    QLayout *content = m_scrollContent->layout();
    // Applies pending layout changes first, so text or sections altered a moment ago are counted.
    content->activate();
    // Wrapped text grows taller as it gets narrower, so it is measured at the fixed width of 400.
    // With 500 of content, the divider of 1 and a bottom bar of 44, the result is 545.
    const int scroll = content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth)
                                                    : content->totalSizeHint().height();
    // The divider between them counts too: here a scroll bar takes room, and a popover fitted
    // one pixel short would show one.
    return double(scroll + kDividerHeight + m_bottomBar->sizeHint().height());
}

void ContentView::scheduleHeightReport()
{
    if (m_heightReportPending)
        return;
    m_heightReportPending = true;
    // A zero timer fires once control is back in the event loop, so a burst of layout events in
    // one render leads to one measurement, taken after the widgets have settled.
    QTimer::singleShot(0, this, &ContentView::reportHeight);
}

void ContentView::reportHeight()
{
    // Cleared before the early returns; otherwise a report dropped while hidden would block all
    // later ones. It also lets a layout change caused by the report itself queue another.
    m_heightReportPending = false;
    // Laid out for real only once shown; the host opens at its maximum until the first report.
    // The consent screen has no height of its own: the popover keeps the size it had.
    if (!isVisible() || m_consent)
        return;
    const double height = naturalHeight();
    // The parts are whole pixels, so a step from 545 to 546 is sent and a repeated 545 is not.
    // This also stops a loop in which the host resizes, the layout answers and the same height is
    // sent again.
    if (std::abs(height - m_reportedHeight) < 0.5)
        return;
    // Stored before the call, so a host that asks for reportedHeight() from inside the action gets
    // the new value.
    m_reportedHeight = height;
    if (m_actions.reportContentHeight)
        m_actions.reportContentHeight(height);
}

double ContentView::reportedHeight() const
{
    return m_reportedHeight;
}

void ContentView::setClock(std::function<QDateTime()> clock)
{
    // The clock must be callable: render() calls it on each pass that has a model, starting with
    // the one below.
    m_clock = std::move(clock);
    render();
}

void ContentView::closePopover()
{
    if (m_actions.closePopover)
        m_actions.closePopover();
}

void ContentView::refresh()
{
    if (m_state.isRefreshing || !m_model)
        return;
    // Set before the model is asked, because a render() set off by the model copies this flag to
    // the header and would otherwise switch the refresh display off again.
    m_state.isRefreshing = true;
    m_header->setRefreshing(true);
    m_model->setLastServiceLoadedCheck(QDateTime());
    m_model->refresh();

    // The second task: remotes, cloud roots and the manifest one after another, then the
    // probe and the free-space result; only it ends the refresh, half a second later.
    const QPointer self(this);
    // The steps are written last to first, as each captures the one that follows it. They run as
    // refreshRoots, fetchManifest, afterManifest and then finishRefresh(), and each stops quietly
    // if the view has been destroyed meanwhile.
    const auto afterManifest = [self] {
        if (!self)
            return;
        FullDiskAccess::shared().setGranted(FullDiskAccess::probe());
        self->reloadFreeSpaceResult();
        // Until the 500 ms are over isRefreshing stays true, so another request in that time is
        // ignored. The timer is bound to the view and does not fire after its destruction.
        QTimer::singleShot(kRefreshSettleMs, self, &ContentView::finishRefresh);
    };
    const auto fetchManifest = [self, afterManifest] {
        if (!self)
            return;
        // Owned by the view, so it goes with it if the fetch is still running; otherwise it
        // removes itself when finished.
        auto *watcher = new QFutureWatcher<void>(self);
        connect(watcher, &QFutureWatcher<void>::finished, self, [watcher, afterManifest] {
            watcher->deleteLater();
            afterManifest();
        });
        // Given the future only after finished is connected, so a fetch that ends very quickly is
        // not missed.
        watcher->setFuture(ManifestFetcher::shared().fetch());
    };
    const auto refreshRoots = [self, fetchManifest] {
        if (!self)
            return;
        if (self->m_stores.cloud)
            self->m_stores.cloud->refreshCloudRoots(fetchManifest);
        else
            fetchManifest();
    };
    // Without a cloud store both cloud steps are skipped and the manifest fetch starts within this
    // same call.
    if (m_stores.cloud)
        m_stores.cloud->refreshRemotes(refreshRoots);
    else
        refreshRoots();
}

void ContentView::finishRefresh()
{
    m_state.isRefreshing = false;
    m_header->setRefreshing(false);
}

// The sheet takes ownership of the content and deletes itself once closed, which is why callers
// keep it in a QPointer. It is returned hidden, so the caller can connect to it before showing it.
QDialog *ContentView::makeSheet(const QString &title, QWidget *content)
{
    auto *sheet = new QDialog(window());
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = column(sheet, 12);
    content->setParent(sheet);
    layout->addWidget(content);
    sheet->resize(560, 360);
    return sheet;
}

void ContentView::setShowFreeSpaceProgress(bool show)
{
    m_state.showFreeSpaceProgress = show;
    if (!show) {
        if (m_freeSpaceSheet)
            m_freeSpaceSheet->close();
        return;
    }
    // A second request brings the open sheet forward instead of making another one for the same
    // run.
    if (m_freeSpaceSheet) {
        m_freeSpaceSheet->raise();
        m_freeSpaceSheet->activateWindow();
        return;
    }
    const QPointer self(this);
    // Prefers the runner of the store, which is the one this view observes. The sheet and its
    // callback keep a reference, so the runner has to outlive them.
    FreeSpaceRunner &runner = m_stores.freeSpace ? m_stores.freeSpace->freeSpaceRunner() : FreeSpaceRunner::shared();
    // Closing reloads the result only when the run is over, so its banner shows at once.
    m_freeSpaceSheet = makeSheet(u"Free Up Space"_s, new FreeSpaceProgressView(runner, [self, &runner] {
        if (!self)
            return;
        self->setShowFreeSpaceProgress(false);
        if (!runner.isRunning())
            self->reloadFreeSpaceResult();
    }, u"bottom"_s));
    // The user can also close the sheet with Escape or the window's own button, which doesn't pass
    // through this method, so the flag is reset from the dialog's signal.
    connect(m_freeSpaceSheet, &QDialog::finished, this, [this] { m_state.showFreeSpaceProgress = false; });
    m_freeSpaceSheet->show();
}

void ContentView::setShowICloudOptimiser(bool show)
{
    m_state.showICloudOptimiser = show;
    if (!show) {
        if (m_iCloudSheet)
            m_iCloudSheet->close();
        return;
    }
    if (m_iCloudSheet)
        return;
    const QPointer self(this);
    ICloudOptimiser &optimiser = m_stores.freeSpace ? m_stores.freeSpace->cloudOptimiser() : ICloudOptimiser::shared();
    // The callback closes through the setter, so the flag and the window change together. The
    // finished handler below covers the other ways of closing.
    m_iCloudSheet = makeSheet(u"Optimise Cloud Storage"_s, new ICloudOptimiserView(optimiser, [self] {
        if (self)
            self->setShowICloudOptimiser(false);
    }, u"bottom"_s));
    connect(m_iCloudSheet, &QDialog::finished, this, [this] { m_state.showICloudOptimiser = false; });
    m_iCloudSheet->show();
}

void ContentView::setShowRollbackConfirm(bool show)
{
    m_state.showRollbackConfirm = show;
    if (!show) {
        if (m_rollbackConfirm)
            m_rollbackConfirm->close();
        return;
    }
    if (m_rollbackConfirm)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(u"Roll back the last batch?"_s);
    box->setText(u"Roll back the last batch?"_s);
    box->setInformativeText(u"Every move recorded in the last batch will be reversed. Deletes (from app-cache "
                            u"cleanup or delete_old rules) cannot be undone."_s);
    QPushButton *rollBack = box->addButton(u"Roll back"_s, QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Cancel answers both Enter and Escape, so a stray key press reverses nothing and rolling back
    // takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, rollBack](QAbstractButton *clicked) {
        // Only this exact button starts the rollback; the other ways out of the box merely close
        // it.
        if (clicked == rollBack)
            m_actionsSection->runServiceAction(u"rollback --yes"_s);
    });
    connect(box, &QMessageBox::finished, this, [this] { m_state.showRollbackConfirm = false; });
    m_rollbackConfirm = box;
    // open() returns at once, unlike exec(), so status updates go on behind the box and the answer
    // arrives through the signals above.
    box->open();
}

void ContentView::toggleMoreMenu()
{
    if (m_morePanel && m_morePanel->isVisible()) {
        m_morePanel->close();
        return;
    }
    // If the panel closed at 0 ms and the same click arrives here at 5 ms, 5 is below 250 and
    // nothing opens; a new click at 400 ms does open it. An invalid time means there is no closing
    // to guard against.
    if (m_morePanelClosedAt.isValid() && m_morePanelClosedAt.msecsTo(QDateTime::currentDateTimeUtc()) < kReopenGuardMs)
        return;
    // Made on first use and then kept; the guarded pointer leads to a new one if the panel has
    // been deleted.
    if (!m_morePanel)
        buildMorePanel();
    m_state.showMoreMenu = true;
    // Filled in before it opens, so the panel appears with current content and not that of its
    // last showing.
    renderMorePanel();
    m_morePanel->openAbove(m_bottomBar->moreButton());
}

const ContentViewActions &ContentView::actions() const
{
    return m_actions;
}

const ContentView::ViewState &ContentView::viewState() const
{
    return m_state;
}

// The area chosen by the last render(), which may lag behind the model until the next signal.
ContentView::ServiceArea ContentView::serviceArea() const
{
    return m_area;
}

bool ContentView::showsConsentLayout() const
{
    return m_consent;
}

HeaderView *ContentView::header() const
{
    return m_header;
}

CapacityCardsView *ContentView::capacityCards() const
{
    return m_cards;
}

StatusRowsView *ContentView::statusRows() const
{
    return m_statusRows;
}

ActionsSection *ContentView::actionsSection() const
{
    return m_actionsSection;
}

CountersLine *ContentView::countersLine() const
{
    return m_counters;
}

BottomBar *ContentView::bottomBar() const
{
    return m_bottomBar;
}

// Null unless the service area shows the install panel, and a different object each time that area
// is entered again, so callers shouldn't hold on to it.
ServiceInstallPanel *ContentView::installPanel() const
{
    return m_installPanel;
}

ServiceStoppedCard *ContentView::stoppedCard() const
{
    return m_stoppedCard;
}

QWidget *ContentView::waitingView() const
{
    return m_waitingView;
}

// Null before the first opening and again once a closed sheet has been deleted; the same goes for
// the two dialogs below.
QDialog *ContentView::freeSpaceSheet() const
{
    return m_freeSpaceSheet;
}

QDialog *ContentView::iCloudSheet() const
{
    return m_iCloudSheet;
}

QMessageBox *ContentView::rollbackConfirm() const
{
    return m_rollbackConfirm;
}

MorePanel *ContentView::morePanel() const
{
    return m_morePanel;
}

QScrollArea *ContentView::scrollArea() const
{
    return m_scroll;
}
