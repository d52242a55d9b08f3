/*
 * Builds the accounts window and keeps its shared state in one place. Setters store a value and
 * call changed(), whose stateChanged signal leads to scheduleAccountsRebuild(), while manager
 * signals refresh the page, the switch or the mounting tab. showSelectedTab() maps m_selectedTab
 * to a page of the stack and ends in rebuildTabSwitch(), which asks the bridge manager which tabs
 * to offer and marks the current one. The constructor must create the pages and the switch before
 * it calls these. A show requested by the program runs handleAppear(), which looks for rclone
 * again and refreshes the stores.
 */
#include "Remotes/Views/RemotesWindowView.h"

#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Drives/Views/DrivesStyle.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "Remotes/NormalizedPairingCode.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSwitchMaxWidth = 320;
constexpr int kAccountListMinWidth = 260;
constexpr int kAccountListIdealWidth = 300;
constexpr int kAccountListMaxWidth = 400;
constexpr int kAccountDetailsMinWidth = 360;

bool rcloneFound()
{
    return RcloneClient::locateRclone().has_value();
}

// A function-local static is built at first use, so setting a factory does not depend on the order
// in which globals are initialised.
RemotesWindowView::DevicesTabFactory &devicesTabFactory()
{
    static RemotesWindowView::DevicesTabFactory factory;
    return factory;
}

} // namespace

// A window reads the factory once, in its constructor. Setting another one later affects only
// windows built after that.
void RemotesWindowView::setDevicesTabFactory(DevicesTabFactory factory)
{
    devicesTabFactory() = std::move(factory);
}

QString RemotesWindowView::rawValue(CloudTab tab)
{
    switch (tab) {
    case CloudTab::Accounts:
        return u"Accounts"_s;
    case CloudTab::Mounting:
        return u"Mounting"_s;
    case CloudTab::Devices:
        return u"Devices"_s;
    }
    return {};
}

// Searches through rawValue() instead of holding its own texts, so both directions agree:
// "Mounting" gives CloudTab::Mounting, while "mounting" gives nullopt.
std::optional<RemotesWindowView::CloudTab> RemotesWindowView::cloudTab(const QString &raw)
{
    for (CloudTab tab : allCloudTabs()) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QList<RemotesWindowView::CloudTab> RemotesWindowView::allCloudTabs()
{
    return { CloudTab::Accounts, CloudTab::Mounting, CloudTab::Devices };
}

// The three managers must not be null: the constructor connects to them and already asks the
// bridge manager for the tabs. m_rcloneInstalled is filled in the initialiser list so that
// applyRcloneInstalled() below sees no change, emits nothing and only sets up the banner and the
// button.
RemotesWindowView::RemotesWindowView(std::optional<CloudTab> initialTab, Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_initialTab(initialTab)
    , m_rcloneInstalled(rcloneFound())
{
    setObjectName(u"RemotesWindowView"_s);
    setMinimumSize(kMinimumSize);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    m_banner = makeBanner();
    column->addWidget(m_banner);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(16, 8, 16, 8);
    m_tabSwitch = new QWidget(this);
    m_tabSwitch->setObjectName(u"tabSwitch"_s);
    m_tabSwitch->setMaximumWidth(kSwitchMaxWidth);
    auto *segments = new QHBoxLayout(m_tabSwitch);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    switchRow->addWidget(m_tabSwitch, 1);
    switchRow->addStretch();
    column->addLayout(switchRow);
    column->addWidget(InspectorPalette::separatorLine(this));

    // The accounts page has to be added first, because showSelectedTab() reaches it as index 0.
    // The other two pages are selected by pointer, so their order is free.
    m_content = new QStackedWidget(this);
    m_content->addWidget(makeAccountsPage());
    m_mountingScroll = makeScrollPage(u"mountingScroll"_s);
    m_content->addWidget(m_mountingScroll);
    m_devicesScroll = makeScrollPage(u"devicesScroll"_s);
    auto *devices = new QWidget(m_devicesScroll);
    devices->setObjectName(u"devicesColumn"_s);
    auto *devicesColumn = new QVBoxLayout(devices);
    devicesColumn->setContentsMargins(16, 16, 16, 16);
    devicesColumn->setSpacing(16);
    devicesColumn->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    // The factory runs in the middle of construction. The window it receives has no switch
    // segments yet and none of the connections below, so a devices view may keep the reference but
    // should not drive the tabs from here.
    if (const DevicesTabFactory &makeDevicesTab = devicesTabFactory())
        devicesColumn->addWidget(makeDevicesTab(*this, devices));
    // Set only after the column has its layout: QScrollArea does not show a widget whose layout is
    // added later.
    m_devicesScroll->setWidget(devices);
    m_devicesScroll->installEventFilter(this);
    m_content->addWidget(m_devicesScroll);
    column->addWidget(m_content, 1);

    applyRcloneInstalled(m_rcloneInstalled);
    rebuildTabSwitch();
    showSelectedTab();
    rebuildMountingTab();
    rebuildAccountsTab();

    RemoteManager *remotes = m_stores.remoteManager;
    // The page choice is updated at once, since the selected account may have left the list. The
    // rebuilds of both tabs go through their schedule functions.
    connect(remotes, &RemoteManager::remotesChanged, this, [this] {
        showSelectedTab();
        scheduleMountingRebuild();
        scheduleAccountsRebuild();
    });
    connect(this, &RemotesWindowView::stateChanged, this, &RemotesWindowView::scheduleAccountsRebuild);
    CloudMountManager *mount = m_stores.mountManager;
    // The braced list needs one common member-pointer type, so a signal with different parameters
    // cannot join it and needs its own connect().
    for (auto signal : { &CloudMountManager::enabledChanged,
             &CloudMountManager::statusChanged,
             &CloudMountManager::mountPointChanged,
             &CloudMountManager::entryStatusChanged,
             &CloudMountManager::disabledIDsChanged,
             &CloudMountManager::cachedHomeChanged })
        connect(mount, signal, this, &RemotesWindowView::scheduleMountingRebuild);
    // A device change is also a moment to ask whether the bridge is still enabled, as the Devices
    // segment depends on it.
    connect(m_stores.ruzodaManager, &RuzodaManager::devicesChanged, this, [this] {
        rebuildTabSwitch();
        scheduleMountingRebuild();
    });
    AppBus::shared().observe(
        u"Velmora.openRuzodaDevices"_s, this, [this](const BusNotification &) { openDevicesTab(); });
}

RemotesWindowView::~RemotesWindowView() = default;

QList<RemotesWindowView::CloudTab> RemotesWindowView::visibleTabs() const
{
    if (m_stores.ruzodaManager->isRuzodaEnabled())
        return { CloudTab::Accounts, CloudTab::Mounting, CloudTab::Devices };
    return { CloudTab::Accounts, CloudTab::Mounting };
}

// --- Actions ---

void RemotesWindowView::handleAppear()
{
    applyRcloneInstalled(rcloneFound());
    // The bridge may have been switched on or off while the window was hidden.
    rebuildTabSwitch();
    // m_initialTab is not cleared here, so it applies again at the next show and overrides the tab
    // last used. Devices is skipped while the bridge is off, and the current selection then stays.
    if (m_initialTab && visibleTabs().contains(*m_initialTab))
        setSelectedTab(*m_initialTab);
    m_stores.remoteManager->refresh();
    m_stores.mountManager->refreshCachedHome();
}

void RemotesWindowView::openDevicesTab()
{
    if (m_stores.ruzodaManager->isRuzodaEnabled()) {
        // Needed besides setSelectedTab(), which returns early when Devices is already selected.
        // After the bridge goes off and on again with that tab open, this call is what brings its
        // segment back.
        rebuildTabSwitch();
        setSelectedTab(CloudTab::Devices);
    }
}

void RemotesWindowView::recheckRclone()
{
    applyRcloneInstalled(rcloneFound());
}

void RemotesWindowView::addSheetClosed()
{
    m_stores.remoteManager->refresh();
    setShowAddSheet(false);
}

void RemotesWindowView::editAccount(const Remote &remote)
{
    // The account is stored and announced before the sheet is built, so listeners and the sheet
    // find editingRemote() already set.
    m_editingRemote = remote;
    changed();
    presentEditSheet(remote);
}

void RemotesWindowView::editSheetFinished(bool saved)
{
    // Runs for a cancelled edit too: the editing state has to end either way, while the accounts
    // are read again only after a save.
    m_editingRemote.reset();
    changed();
    if (saved)
        m_stores.remoteManager->refresh();
}

QDialog *RemotesWindowView::presentSheet(QWidget *content)
{
    // open() returns at once, so the caller gets the sheet while it is still showing. Reparenting
    // hands `content` to the sheet, and closing deletes both; a caller that keeps either pointer
    // needs a QPointer.
    auto *sheet = new QDialog(window(), Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(sheet);
    layout->addWidget(content);
    sheet->open();
    return sheet;
}

// --- State ---

void RemotesWindowView::changed()
{
    Q_EMIT stateChanged();
}

void RemotesWindowView::setPairingCode(const QString &typed)
{
    // Compared after normalising, so typing that leaves the normalised code the same emits
    // nothing.
    const QString code = normalizedPairingCode(typed);
    if (code == m_pairingCode)
        return;
    m_pairingCode = code;
    changed();
}

void RemotesWindowView::setPairedDeviceName(const std::optional<QString> &name)
{
    m_pairedDeviceName = name;
    changed();
}

void RemotesWindowView::setSelectedTab(CloudTab tab)
{
    // Choosing the current tab again does nothing, which also keeps a click on the marked segment
    // from causing a rebuild.
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    showSelectedTab();
    changed();
}

void RemotesWindowView::setShowAddSheet(bool show)
{
    // The flag is set and announced before the sheet opens. Passing false only records the state
    // and closes nothing; addSheetClosed() uses it once the sheet is gone.
    m_showAddSheet = show;
    changed();
    if (show)
        presentAddSheet();
}

void RemotesWindowView::setSelectedRemoteName(const std::optional<QString> &name)
{
    m_selectedRemoteName = name;
    // Switches the details pane between placeholder and account at once, before stateChanged
    // reaches the listeners.
    showSelectedTab();
    changed();
}

void RemotesWindowView::setTestResult(const std::optional<TestResult> &result)
{
    // This setter and those after it, down to setExpressEndpoint(), signal without comparing, so
    // storing an equal value still leads to scheduleAccountsRebuild().
    m_testResult = result;
    changed();
}

void RemotesWindowView::setIsTesting(bool testing)
{
    m_isTesting = testing;
    changed();
}

void RemotesWindowView::setJustCopied(bool copied)
{
    m_justCopied = copied;
    changed();
}

void RemotesWindowView::setShowRemoveConfirm(bool show)
{
    m_showRemoveConfirm = show;
    changed();
}

void RemotesWindowView::setRemoveAffectedJobs(const QList<QPointer<SyncJob>> &jobs)
{
    m_removeAffectedJobs = jobs;
    changed();
}

void RemotesWindowView::setInvalidRegion(const std::optional<QString> &region)
{
    m_invalidRegion = region;
    changed();
}

void RemotesWindowView::setSuggestedRegion(const std::optional<QString> &region)
{
    m_suggestedRegion = region;
    changed();
}

void RemotesWindowView::setIsPatchingRegion(bool patching)
{
    m_isPatchingRegion = patching;
    changed();
}

void RemotesWindowView::setExpressEndpoint(const std::optional<QString> &endpoint)
{
    m_expressEndpoint = endpoint;
    changed();
}

// --- Events ---

void RemotesWindowView::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show made by the program counts as the window appearing.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        handleAppear();
}

// Only observes: the base class returns false, so the scroll area still handles the event itself.
bool RemotesWindowView::eventFilter(QObject *watched, QEvent *event)
{
    // The Devices tab asks the bridge for its status each time it comes on screen.
    if (watched == m_devicesScroll && event->type() == QEvent::Show && !event->spontaneous())
        m_stores.ruzodaManager->refreshStatus();
    return QWidget::eventFilter(watched, event);
}

// --- Building ---

QWidget *RemotesWindowView::makeHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"header"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(InspectorPalette::symbolLabel(u"cloud.fill"_s, 22, InspectorPalette::accent(this), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(DrivesStyle::text(u"Remotes & Accounts"_s,
        InspectorPalette::font(this, 0, QFont::Bold),
        palette().color(QPalette::WindowText),
        header));
    titles->addWidget(DrivesStyle::text(u"Google Drive, Google Photos, and other cloud endpoints"_s,
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        header));
    row->addLayout(titles);
    row->addStretch(1);

    auto *refresh = new QToolButton(header);
    refresh->setObjectName(u"refreshButton"_s);
    refresh->setAutoRaise(true);
    refresh->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::WindowText)));
    refresh->setToolTip(u"Refresh"_s);
    refresh->setAccessibleName(u"Refresh"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { m_stores.remoteManager->refresh(); });
    row->addWidget(refresh);

    const QColor accent = InspectorPalette::accent(this);
    // A white disc with the plus in the button's colour, as the prominent button shows it.
    const QPixmap plus = PaintedPixmap::draw(QSize(32, 32), 1.0, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolImage::paint(painter, u"plus.circle.fill"_s, QRectF(0, 0, 32, 32), accent, Qt::white);
    });
    m_addAccount = new QPushButton(QIcon(plus), u"Add Account"_s, header);
    m_addAccount->setObjectName(u"addAccountButton"_s);
    // The style sheet replaces the native look, disabled state included, so the faded colours for
    // a button without rclone have to be given here.
    m_addAccount->setStyleSheet(
        u"QPushButton { background: %1; color: white; border: none; border-radius: 5px; "
        "padding: 4px 10px; } QPushButton:disabled { background: %2; color: %3; }"_s.arg(InspectorPalette::css(accent),
            InspectorPalette::css(InspectorPalette::faded(accent, 0.35)),
            InspectorPalette::css(InspectorPalette::faded(Qt::white, 0.8))));
    connect(m_addAccount, &QPushButton::clicked, this, [this] { setShowAddSheet(true); });
    row->addWidget(m_addAccount);
    return header;
}

QWidget *RemotesWindowView::makeBanner()
{
    auto *banner = new QWidget(this);
    banner->setObjectName(u"rcloneBanner"_s);
    // A child widget does not paint its palette background by default; without this the orange
    // tint would not appear.
    banner->setAutoFillBackground(true);
    QPalette tint = banner->palette();
    tint.setColor(QPalette::Window, InspectorPalette::faded(InspectorPalette::orange(), 0.08));
    banner->setPalette(tint);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 20, InspectorPalette::orange(), banner),
        0,
        Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(DrivesStyle::text(u"rclone is not installed"_s,
        InspectorPalette::font(this, 0, QFont::DemiBold),
        palette().color(QPalette::WindowText),
        banner));
    QLabel *detail = DrivesStyle::text(
        PlatformTexts::rcloneBannerText(), InspectorPalette::font(this, -1), InspectorPalette::secondary(this), banner);
    detail->setObjectName(u"rcloneBannerDetail"_s);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    auto *command = new QLabel(PlatformTexts::installCommand(u"rclone"_s), banner);
    command->setObjectName(u"rcloneInstallCommand"_s);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setStyleSheet(
        u"QLabel { font-family: monospace; font-size: 11px; padding: 2px 6px; "
        "border-radius: 4px; background: %1; }"_s.arg(InspectorPalette::css(palette().color(QPalette::Base))));
    texts->addWidget(command, 0, Qt::AlignLeading);
    row->addLayout(texts, 1);
    auto *recheck = new QPushButton(u"Re-check"_s, banner);
    recheck->setObjectName(u"recheckButton"_s);
    connect(recheck, &QPushButton::clicked, this, &RemotesWindowView::recheckRclone);
    row->addWidget(recheck, 0, Qt::AlignTop);
    return banner;
}

QWidget *RemotesWindowView::makeAccountsPage()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"accountsSplit"_s);
    // Keeps a drag of the handle from collapsing either pane to nothing; each stops at its minimum
    // width.
    split->setChildrenCollapsible(false);
    // The account list's place.
    auto *list = new QScrollArea(split);
    list->setObjectName(u"accountList"_s);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setMinimumWidth(kAccountListMinWidth);
    list->setMaximumWidth(kAccountListMaxWidth);
    list->setBackgroundRole(QPalette::Window);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_accountList = list;
    // The selected account's details, else the placeholder's place.
    auto *details = new QStackedWidget(split);
    details->setObjectName(u"accountDetails"_s);
    details->setMinimumWidth(kAccountDetailsMinWidth);
    // Page 0 is the placeholder and page 1 the selected account's scroll area. showSelectedTab()
    // picks them by these numbers, so the order must hold.
    details->addWidget(detailsPlaceholder(details));
    auto *selected = new QScrollArea(details);
    selected->setObjectName(u"accountDetailsScroll"_s);
    selected->setWidgetResizable(true);
    selected->setFrameShape(QFrame::NoFrame);
    m_accountDetails = selected;
    details->addWidget(selected);
    split->addWidget(list);
    split->addWidget(details);
    // Extra width goes to pane 1, the details, when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({ kAccountListIdealWidth, 10000 });
    return split;
}

QScrollArea *RemotesWindowView::makeScrollPage(const QString &name)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroll;
}

void RemotesWindowView::applyRcloneInstalled(bool installed)
{
    // Only a real change is signalled, but the widgets below are set at each call, because the
    // constructor passes the value already stored and still needs them set up.
    if (installed != m_rcloneInstalled) {
        m_rcloneInstalled = installed;
        changed();
    }
    m_banner->setVisible(!installed);
    m_addAccount->setEnabled(installed);
    m_addAccount->setToolTip(
        installed ? u"Add a Google Drive, Google Photos, or other cloud account"_s : u"Install rclone first"_s);
}

void RemotesWindowView::rebuildTabSwitch()
{
    const QList<CloudTab> tabs = visibleTabs();
    // m_switchTabs starts empty, so the first call builds the buttons. Later calls with the same
    // tabs keep them and only renew the marks below.
    if (tabs != m_switchTabs) {
        m_switchTabs = tabs;
        // buttons() returns a copy of the list, so removeButton() does not disturb the loop.
        for (QAbstractButton *old : m_segments->buttons()) {
            m_segments->removeButton(old);
            delete old;
        }
        auto *layout = static_cast<QHBoxLayout *>(m_tabSwitch->layout());
        for (qsizetype i = 0; i < tabs.size(); ++i) {
            const CloudTab tab = tabs[i];
            auto *segment = new QToolButton(m_tabSwitch);
            segment->setObjectName(u"segment."_s + rawValue(tab));
            segment->setText(rawValue(tab));
            segment->setCheckable(true);
            segment->setAutoRaise(false);
            segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // Added in tab order, so button i of the group stands for m_switchTabs[i]; the marking
            // loop below relies on this.
            m_segments->addButton(segment);
            layout->addWidget(segment);
            // Added to a switch on screen, it shows now, not on the next turn of the loop.
            segment->setVisible(true);
            // The tab is captured by value, as the loop variable is gone by the time of a click.
            connect(segment, &QToolButton::clicked, this, [this, tab] { setSelectedTab(tab); });
        }
    }
    // The content follows selectedTab even when its segment is gone; then none is marked.
    m_segments->setExclusive(false);
    // With Devices selected and the bridge off, the list is Accounts and Mounting, neither
    // matches, and both end unchecked. An exclusive group would refuse to uncheck its last checked
    // button. setChecked() does not emit clicked, so marking never calls setSelectedTab().
    for (qsizetype i = 0; i < m_switchTabs.size(); ++i)
        m_segments->buttons().at(i)->setChecked(m_switchTabs[i] == m_selectedTab);
    m_segments->setExclusive(true);
}

void RemotesWindowView::showSelectedTab()
{
    switch (m_selectedTab) {
    case CloudTab::Accounts: {
        // Found by object name, so renaming "accountDetails" in makeAccountsPage() would leave
        // this pointer null.
        auto *details = m_content->widget(0)->findChild<QStackedWidget *>(u"accountDetails"_s);
        bool known = false;
        // The name alone is not enough: an account that is no longer listed gets the placeholder.
        // The name is kept, so the details return if the account is listed again. A name set while
        // another tab is open is evaluated here when Accounts is next shown.
        if (m_selectedRemoteName) {
            for (const Remote &remote : m_stores.remoteManager->remotes())
                known = known || remote.name == *m_selectedRemoteName;
        }
        details->setCurrentIndex(known ? 1 : 0);
        m_content->setCurrentIndex(0);
        break;
    }
    case CloudTab::Mounting:
        m_content->setCurrentWidget(m_mountingScroll);
        break;
    case CloudTab::Devices:
        m_content->setCurrentWidget(m_devicesScroll);
        break;
    }
    // Runs for each tab, so the marked segment follows a selection made in code as well as one
    // made by a click.
    rebuildTabSwitch();
}
