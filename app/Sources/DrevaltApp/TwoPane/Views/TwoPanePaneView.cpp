/*
 * Shows one side of the window: a header with navigation and breadcrumbs, a body that switches
 * between listing, empty, fetching and failure pages, and a selection bar. The folder, entries,
 * ticks and hover live in the shared model; user actions call it with this pane's side, and its
 * signals lead back to the refresh methods. The make methods run once in the constructor and must
 * come before the refresh methods, which use the widgets they create. Loading and failure pages
 * are used by the right pane alone.
 */
#include "TwoPane/Views/TwoPanePaneView.h"

#include <utility>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "Cloud/CloudRoots.h"
#include "Cloud/RemoteManager.h"
#include "Drives/Views/DrivesStyle.h"
#include "Foundation/PerMacFolder.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "TwoPane/Views/FolderEntryListModel.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;

// The values are the page positions in m_body. makeBody() inserts the pages in this same order, so
// the two must change together.
enum BodyPage { ListPage, EmptyPage, FetchingPage, FailurePage };

QToolButton *paneSymbolButton(const QString &name, const QString &symbol, const QString &accessible, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(SymbolImage::icon(symbol, InspectorPalette::accent(parent)));
    button->setAccessibleName(accessible);
    return button;
}

} // namespace

TwoPanePaneView::TwoPanePaneView(TwoPaneWindowModel &model, Side side, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_side(side)
{
    // The side never changes after construction, so the right pane's extra controls can be decided
    // once in makeHeader().
    setObjectName(side == Side::Left ? u"leftPane"_s : u"rightPane"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(InspectorPalette::separatorLine(this));
    column->addWidget(makeBody(), 1);
    column->addWidget(InspectorPalette::separatorLine(this));
    column->addWidget(makeSelectionBar());

    // The signal doesn't say which side changed, so both panes refresh. The selection bar is left
    // out because it has its own signals below.
    connect(&m_model, &TwoPaneWindowModel::stateChanged, this, [this] {
        refreshHeader();
        refreshBody();
    });
    // A new listing can change which page is shown as well as what can be ticked, so the body and
    // the bar are both updated, for this side only.
    connect(&m_model, &TwoPaneWindowModel::entriesChanged, this, [this](Side changed) {
        if (changed == m_side) {
            refreshBody();
            refreshSelectionBar();
        }
    });
    const auto refreshOwnSelectionBar = [this](Side changed) {
        if (changed == m_side)
            refreshSelectionBar();
    };
    connect(&m_model, &TwoPaneWindowModel::selectionChanged, this, refreshOwnSelectionBar);
    connect(&m_model, &TwoPaneWindowModel::folderSizesChanged, this, refreshOwnSelectionBar);
    // Both panes listen to the hover. linkedScrollTarget() tells each one whether it has a row to
    // bring into view.
    connect(&m_model, &TwoPaneWindowModel::hoveredNameChanged, this, &TwoPanePaneView::scrollToLinkedEntry);
    // A cloud path's first crumb names the account's type.
    connect(&m_model.remoteManager(), &RemoteManager::remotesChanged, this, &TwoPanePaneView::rebuildBreadcrumbs);
    refreshHeader();
    refreshBody();
    refreshSelectionBar();
}

QTreeView *TwoPanePaneView::list() const
{
    return m_list;
}

FolderEntryListModel *TwoPanePaneView::listModel() const
{
    return m_listModel;
}

QMenu *TwoPanePaneView::destinationMenu() const
{
    return m_destinationMenu;
}

// Builds the controls without their changing texts, which refreshHeader() fills in. Buttons call
// the model with m_side, so the same code serves both panes.
QWidget *TwoPanePaneView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    m_goUp = paneSymbolButton(u"goUp"_s, u"arrow.up"_s, u"Go up one level"_s, header);
    connect(m_goUp, &QToolButton::clicked, this, [this] { m_model.goUp(m_side); });
    row->addWidget(m_goUp);
    m_home = paneSymbolButton(
        u"home"_s, u"house"_s, m_side == Side::Left ? u"Go to Home folder"_s : u"Go to fast-drive root"_s, header);
    connect(m_home, &QToolButton::clicked, this, [this] { m_model.goHome(m_side); });
    row->addWidget(m_home);
    // The left pane has no destination menu: m_destinations stays unset there, and refreshHeader()
    // checks for that.
    if (m_side == Side::Right) {
        m_destinations = paneSymbolButton(u"destinations"_s, u"externaldrive.connected.to.line.below"_s, {}, header);
        m_destinationMenu = new QMenu(m_destinations);
        m_destinationMenu->setObjectName(u"destinationMenu"_s);
        m_destinations->setMenu(m_destinationMenu);
        m_destinations->setPopupMode(QToolButton::InstantPopup);
        m_destinations->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
        // Rebuilding just before the menu opens picks up drives, accounts and cloud folders as
        // they are at that moment. The direct call after it fills the menu once, so
        // destinationMenu() has entries before the first opening.
        connect(m_destinationMenu, &QMenu::aboutToShow, this, &TwoPanePaneView::rebuildDestinationMenu);
        rebuildDestinationMenu();
        row->addWidget(m_destinations);
    }
    QToolButton *choose = paneSymbolButton(u"chooseFolder"_s, u"folder"_s, u"Choose folder"_s, header);
    connect(choose, &QToolButton::clicked, this, [this] { m_model.chooseFolder(m_side); });
    row->addWidget(choose);
    auto *crumbs = new QScrollArea(header);
    crumbs->setObjectName(u"breadcrumbs"_s);
    crumbs->setFrameShape(QFrame::NoFrame);
    crumbs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip takes the viewport's width and neither scroll bar can appear, so crumbs that don't
    // fit would be cut. fitBreadcrumbs() prevents that by hiding some.
    crumbs->setWidgetResizable(true);
    crumbs->setMaximumHeight(22);
    auto *strip = new QWidget(crumbs);
    m_breadcrumbs = new QHBoxLayout(strip);
    m_breadcrumbs->setContentsMargins(0, 0, 0, 0);
    m_breadcrumbs->setSpacing(2);
    crumbs->setWidget(strip);
    // The width available to the crumbs changes with the viewport, so its resize events are
    // watched in eventFilter() to fit them again.
    crumbs->viewport()->installEventFilter(this);
    m_breadcrumbArea = crumbs;
    row->addWidget(crumbs, 1);
    m_showHidden = paneSymbolButton(u"showHidden"_s, u"eye"_s, {}, header);
    connect(m_showHidden, &QToolButton::clicked, this, [this] { m_model.toggleShowHidden(); });
    row->addWidget(m_showHidden);
    QToolButton *refresh = paneSymbolButton(u"refresh"_s, u"arrow.clockwise"_s, u"Refresh this pane"_s, header);
    refresh->setToolTip(u"Refresh listing AND clear this pane's selection"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { m_model.refreshPane(m_side); });
    row->addWidget(refresh);
    return header;
}

void TwoPanePaneView::refreshHeader()
{
    m_goUp->setEnabled(!m_model.isGoUpDisabled(m_side));
    m_goUp->setToolTip(m_model.goUpHelp());
    m_home->setToolTip(m_model.homeHelp(m_side));
    const bool hidden = m_model.showHidden();
    m_showHidden->setIcon(SymbolImage::icon(hidden ? u"eye.slash"_s : u"eye"_s, InspectorPalette::accent(this)));
    m_showHidden->setAccessibleName(hidden ? u"Hide hidden files"_s : u"Show hidden files"_s);
    m_showHidden->setToolTip(hidden ? u"Hide dotfiles and Finder-hidden items"_s
                                    : u"Show dotfiles (.git, .env, …) and Finder-hidden items"_s);
    if (m_destinations)
        m_destinations->setToolTip(m_model.destinationMenuHelp());
    // This button has no member and is found by its object name, so the name here and in
    // makeHeader() must stay the same.
    if (auto *choose = findChild<QToolButton *>(u"chooseFolder"_s))
        choose->setToolTip(m_model.isPaired()
                ? u"Choose any folder. Unpairs the panes if the chosen folder is outside the current pair scope."_s
                : u"Choose folder…"_s);
    // State changes that leave the folder alone keep the existing crumbs. The remotesChanged
    // connection calls rebuildBreadcrumbs() directly, because there a title can change while the
    // path doesn't.
    if (m_model.paneFolder(m_side) != m_breadcrumbPath)
        rebuildBreadcrumbs();
}

void TwoPanePaneView::rebuildBreadcrumbs()
{
    m_breadcrumbPath = m_model.paneFolder(m_side);
    // The click on a crumb can lead here, so the button may still be sending its signal: it is
    // hidden now and deleted later. The layout item is separate from the widget and can be deleted
    // at once.
    while (QLayoutItem *item = m_breadcrumbs->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QFont font = InspectorPalette::font(this, 0);
    font.setPointSizeF(11);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(u"monospace"_s);
    QWidget *strip = m_breadcrumbs->parentWidget();
    // The groups hold plain pointers to the widgets just given up for deletion, so they are
    // dropped before new ones are added.
    m_crumbGroups.clear();
    m_crumbEllipsis = DrivesStyle::text(u"…"_s, font, InspectorPalette::secondary(this), strip);
    m_crumbEllipsis->setObjectName(u"breadcrumbEllipsis"_s);
    for (const TwoPaneWindowModel::BreadcrumbSegment &segment : m_model.breadcrumbs(m_breadcrumbPath)) {
        QList<QWidget *> group;
        // The separator belongs to the crumb after it, so hiding that crumb hides its "›" as well.
        // The first segment has id 0 and gets none.
        if (segment.id > 0)
            group.append(DrivesStyle::text(u"›"_s, font, InspectorPalette::secondary(this), strip));
        if (segment.isCurrent) {
            group.append(DrivesStyle::text(segment.title, font, palette().color(QPalette::WindowText), strip));
        } else {
            auto *button = new QPushButton(segment.title, strip);
            button->setFlat(true);
            button->setFont(font);
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(u"Jump to "_s + segment.path);
            button->setStyleSheet(
                u"QPushButton { border: none; padding: 0 1px; color: %1; }"_s.arg(InspectorPalette::accent(this).name()));
            // The path is captured by value because the button outlives the loop's segment.
            connect(button, &QPushButton::clicked, this, [this, path = segment.path] { m_model.jump(m_side, path); });
            group.append(button);
        }
        for (QWidget *widget : group)
            m_breadcrumbs->addWidget(widget);
        // The ellipsis stands for the hidden segments after the first.
        if (m_crumbGroups.isEmpty())
            m_breadcrumbs->addWidget(m_crumbEllipsis);
        m_crumbGroups.append(group);
    }
    m_breadcrumbs->addStretch(1);
    fitBreadcrumbs();
}

// A path wider than its bar drops its earlier segments behind "…" before the current folder's
// name is cut.
void TwoPanePaneView::fitBreadcrumbs()
{
    // No crumbs have been built yet, which can be the case when a resize arrives early.
    if (!m_crumbEllipsis)
        return;
    const int spacing = m_breadcrumbs->spacing();
    // The size hint is used instead of the current width because it also holds for a crumb hidden
    // by an earlier fit, which may now have room again.
    const auto width = [spacing](QWidget *widget) { return widget->sizeHint().width() + spacing; };
    int needed = 0;
    for (const QList<QWidget *> &group : std::as_const(m_crumbGroups)) {
        for (QWidget *widget : group)
            needed += width(widget);
    }
    const int available = m_breadcrumbArea->viewport()->width();
    // Measured at its wider text, with the separator it takes after a shown first segment.
    m_crumbEllipsis->setText(u"› …"_s);
    QList<bool> shown(m_crumbGroups.size(), true);
    bool elided = false;
    // The middle segments first, oldest first; then the first; the current one always shows.
    QList<qsizetype> order;
    // The last index is left out, so the current folder can't be hidden. Four groups give the
    // order 1, 2, 0; a single group gives an empty order.
    for (qsizetype k = 1; k + 1 < m_crumbGroups.size(); ++k)
        order.append(k);
    if (m_crumbGroups.size() > 1)
        order.append(0);
    // With widths 50, 60, 60 and 80 in a bar of 200, 250 is needed. Hiding the first middle group
    // gives 250 + 20 for the ellipsis - 60 = 210, still too wide; hiding the next gives 150, and
    // the first crumb stays.
    for (qsizetype k : std::as_const(order)) {
        if (needed <= available)
            break;
        // The ellipsis takes room from the first hidden group on, so its width is added once.
        if (!elided) {
            needed += width(m_crumbEllipsis);
            elided = true;
        }
        for (QWidget *widget : std::as_const(m_crumbGroups[k]))
            needed -= width(widget);
        shown[k] = false;
    }
    for (qsizetype k = 0; k < m_crumbGroups.size(); ++k) {
        for (QWidget *widget : std::as_const(m_crumbGroups[k]))
            widget->setVisible(shown[k]);
    }
    // With the first crumb gone the ellipsis opens the bar, so it drops the separator in front of
    // it.
    if (!shown.isEmpty() && !shown[0])
        m_crumbEllipsis->setText(u"…"_s);
    m_crumbEllipsis->setVisible(elided);
}

void TwoPanePaneView::rebuildDestinationMenu()
{
    QMenu *menu = m_destinationMenu;
    // Clearing deletes the actions the menu owns, and their connections go with them, so
    // rebuilding doesn't pile up handlers.
    menu->clear();
    const QColor tint = InspectorPalette::accent(this);
    const QString folderName = u"VELM-"_s + perMacFolderName();
    if (TwoPaneWindowModel::drivePath()) {
        QAction *drive = menu->addAction(SymbolImage::icon(u"externaldrive.fill"_s, tint), u"NVMe — "_s + folderName);
        connect(drive, &QAction::triggered, this, [this] { m_model.openDriveDestination(); });
    } else {
        // Without a drive, a disabled entry keeps its place in the menu and says why nothing can
        // be chosen.
        QAction *absent = menu->addAction(
            SymbolImage::icon(u"externaldrive"_s, InspectorPalette::secondary(this)), u"NVMe — not connected"_s);
        absent->setEnabled(false);
    }
    const QList<Remote> &remotes = m_model.remoteManager().remotes();
    if (!remotes.isEmpty()) {
        menu->addSeparator();
        menu->addSection(u"Connected accounts"_s);
        for (const Remote &remote : remotes) {
            const TwoPaneWindowModel::SymbolLabel label = TwoPaneWindowModel::accountLabel(remote);
            QAction *account = menu->addAction(SymbolImage::icon(label.symbol, tint), label.text);
            // The account is copied into the handler because the manager's list may change before
            // the entry is chosen.
            connect(account, &QAction::triggered, this, [this, remote] { m_model.openAccount(remote); });
        }
    }
    const std::vector<CloudRoot> &roots = m_model.cloudRoots().roots();
    if (!roots.empty()) {
        menu->addSeparator();
        menu->addSection(u"Folders on this Mac"_s);
        // Unlike an account, a root is passed on by its position in roots(), so an entry is tied
        // to the order of the list when the menu was built.
        for (size_t i = 0; i < roots.size(); ++i) {
            QAction *root = menu->addAction(
                SymbolImage::icon(TwoPaneWindowModel::cloudFolderIcon(roots[i].label), tint), roots[i].label);
            connect(root, &QAction::triggered, this, [this, i] { m_model.openCloudRoot(static_cast<int>(i)); });
        }
    }
    menu->addSeparator();
    connect(menu->addAction(SymbolImage::icon(u"folder"_s, tint), u"Choose any folder…"_s),
        &QAction::triggered,
        this,
        [this] { m_model.chooseFolder(Side::Right); });
    connect(menu->addAction(SymbolImage::icon(u"person.crop.circle.badge.plus"_s, tint), u"Manage cloud accounts…"_s),
        &QAction::triggered,
        this,
        [this] { m_model.openRemotesWindow(); });
    connect(menu->addAction(SymbolImage::icon(u"arrow.clockwise"_s, tint), u"Refresh destinations"_s),
        &QAction::triggered,
        this,
        [this] { m_model.refreshDestinations(); });
}

// Creates the four pages and the timer; refreshBody() later picks the page and fills in its texts.
QWidget *TwoPanePaneView::makeBody()
{
    m_body = new QStackedWidget(this);
    m_body->setObjectName(u"paneBody"_s);

    m_list = new QTreeView(m_body);
    m_list->setObjectName(u"list"_s);
    m_listModel = new FolderEntryListModel(m_model, m_side, m_list);
    m_list->setModel(m_listModel);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderHidden(true);
    m_list->setUniformRowHeights(false);
    // Ticks are kept in the model, not in Qt's selection. Turning the view's own selection off
    // avoids a second, competing highlight.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without mouse tracking the view would send entered only while a button is held, and hovering
    // would go unnoticed.
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(FolderEntryListModel::NameColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(FolderEntryListModel::SizeColumn, QHeaderView::ResizeToContents);
    // Cutting long names in the middle keeps both the start and the file extension readable.
    m_list->setTextElideMode(Qt::ElideMiddle);
    connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const FolderEntry *entry = m_listModel->entry(index.row()))
            m_model.openEntry(*entry, m_side);
    });
    connect(m_list, &QTreeView::entered, this, [this](const QModelIndex &index) {
        const FolderEntry *entry = m_listModel->entry(index.row());
        if (!entry)
            return;
        // Moving between rows sends no leave for the old one, so it is reported here first: going
        // from "a" to "b" gives false for "a", then true for "b". The name is copied because those
        // calls may change the model's own. A name without a row in this pane is skipped.
        const std::optional<QString> before = m_model.hoveredName();
        if (before && *before != entry->name) {
            if (const FolderEntry *left = m_listModel->entry(m_listModel->rowOf(*before)))
                m_model.hoverChanged(false, *left, m_side);
        }
        m_model.hoverChanged(true, *entry, m_side);
    });
    connect(m_list, &QTreeView::customContextMenuRequested, this, &TwoPanePaneView::showContextMenu);
    m_list->viewport()->installEventFilter(this);
    m_body->insertWidget(ListPage, m_list);

    auto *empty = new QWidget(m_body);
    empty->setObjectName(u"emptyView"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(
        InspectorPalette::symbolLabel(u"tray"_s, 28, InspectorPalette::secondary(this), empty), 0, Qt::AlignHCenter);
    emptyColumn->addWidget(
        DrivesStyle::text(u"Empty folder"_s, font(), InspectorPalette::secondary(this), empty), 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_body->insertWidget(EmptyPage, empty);

    auto *fetching = new QWidget(m_body);
    fetching->setObjectName(u"fetchingView"_s);
    auto *fetchColumn = new QVBoxLayout(fetching);
    fetchColumn->setContentsMargins(24, 24, 24, 24);
    fetchColumn->setSpacing(14);
    fetchColumn->addStretch(1);
    auto *spinner = new QProgressBar(fetching);
    // A range of 0 to 0 makes Qt draw a busy bar, as the duration isn't known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    fetchColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    m_fetchingTitle = DrivesStyle::text(
        {}, InspectorPalette::font(this, 1, QFont::Medium), palette().color(QPalette::WindowText), fetching);
    m_fetchingSubtitle =
        DrivesStyle::text({}, InspectorPalette::font(this, -1), InspectorPalette::secondary(this), fetching);
    m_fetchingSubtitle->setAlignment(Qt::AlignCenter);
    m_fetchingSubtitle->setWordWrap(true);
    m_elapsed =
        DrivesStyle::text(u" "_s, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), fetching);
    for (QLabel *label : { m_fetchingTitle, m_fetchingSubtitle, m_elapsed })
        fetchColumn->addWidget(label, 0, Qt::AlignHCenter);
    fetchColumn->addStretch(1);
    // The timer updates nothing but the elapsed text. refreshBody() starts and stops it, so it
    // doesn't tick behind another page.
    m_elapsedTimer = new QTimer(this);
    m_elapsedTimer->setInterval(1000);
    connect(m_elapsedTimer, &QTimer::timeout, this, [this] { m_elapsed->setText(m_model.elapsedLine(m_model.now())); });
    m_body->insertWidget(FetchingPage, fetching);

    auto *failure = new QWidget(m_body);
    failure->setObjectName(u"failureView"_s);
    auto *failColumn = new QVBoxLayout(failure);
    failColumn->setContentsMargins(24, 24, 24, 24);
    failColumn->setSpacing(12);
    failColumn->addStretch(1);
    failColumn->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.icloud"_s, 32, InspectorPalette::orange(), failure),
        0,
        Qt::AlignHCenter);
    failColumn->addWidget(DrivesStyle::text(u"We couldn't list this folder"_s,
                              InspectorPalette::font(this, 1, QFont::Medium),
                              palette().color(QPalette::WindowText),
                              failure),
        0,
        Qt::AlignHCenter);
    m_failureMessage =
        DrivesStyle::text({}, InspectorPalette::font(this, -1), InspectorPalette::secondary(this), failure);
    m_failureMessage->setObjectName(u"failureMessage"_s);
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setAlignment(Qt::AlignCenter);
    m_failureMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failColumn->addWidget(m_failureMessage);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *retry = new QPushButton(u"Try again"_s, failure);
    retry->setObjectName(u"tryAgain"_s);
    retry->setDefault(true);
    connect(retry, &QPushButton::clicked, this, [this] {
        // The right side is named outright, not m_side, because refreshBody() shows this page in
        // the right pane alone. The old ticks are dropped before the new listing is requested.
        m_model.clearSelection(Side::Right);
        m_model.reloadRightPane();
    });
    auto *home = new QPushButton(u"Go to NVMe / Home"_s, failure);
    connect(home, &QPushButton::clicked, this, [this] { m_model.goHome(Side::Right); });
    m_copyError = new QPushButton(failure);
    m_copyError->setObjectName(u"copyError"_s);
    connect(m_copyError, &QPushButton::clicked, this, [this] {
        m_model.copyListError(m_model.rightError().value_or(QString()));
    });
    buttons->addStretch(1);
    for (QPushButton *button : { retry, home, m_copyError })
        buttons->addWidget(button);
    buttons->addStretch(1);
    failColumn->addSpacing(4);
    failColumn->addLayout(buttons);
    failColumn->addStretch(1);
    m_body->insertWidget(FailurePage, failure);
    return m_body;
}

void TwoPanePaneView::refreshBody()
{
    // Later checks override this first choice: loading beats an error, and an error beats the
    // listing. A right pane that reloads with entries still present therefore shows the fetching
    // page.
    BodyPage page = m_model.entries(m_side).isEmpty() ? EmptyPage : ListPage;
    if (m_side == Side::Right && m_model.rightLoading())
        page = FetchingPage;
    else if (m_side == Side::Right && m_model.rightError())
        page = FailurePage;
    m_body->setCurrentIndex(page);
    if (page == FetchingPage) {
        m_fetchingTitle->setText(m_model.fetchingTitle());
        m_fetchingSubtitle->setText(m_model.fetchingSubtitle());
        // Set at once, because the timer's first tick comes a full second later.
        m_elapsed->setText(m_model.elapsedLine(m_model.now()));
        // Starting a running timer would begin its second anew, so refreshes arriving faster than
        // that could hold back the tick for good.
        if (!m_elapsedTimer->isActive())
            m_elapsedTimer->start();
    } else {
        m_elapsedTimer->stop();
    }
    if (page == FailurePage) {
        // Reading the optional directly is valid here, since this page is chosen only when an
        // error is present.
        m_failureMessage->setText(*m_model.rightError());
        const bool copied = m_model.errorCopied();
        m_copyError->setText(copied ? u"Copied"_s : u"Copy error"_s);
        m_copyError->setIcon(
            SymbolImage::icon(copied ? u"checkmark"_s : u"doc.on.doc"_s, InspectorPalette::accent(this)));
    }
}

QWidget *TwoPanePaneView::makeSelectionBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    m_all = new QCheckBox(u"All"_s, bar);
    m_all->setObjectName(u"allToggle"_s);
    // clicked comes from the user and not from setChecked(), so refreshSelectionBar() can set the
    // box without ticking or clearing entries in turn.
    connect(m_all, &QCheckBox::clicked, this, [this](bool on) { m_model.setAllSelected(on, m_side); });
    row->addWidget(m_all);
    m_summary = DrivesStyle::text({}, InspectorPalette::font(this, -1), InspectorPalette::secondary(this), bar);
    m_summary->setObjectName(u"selectionSummary"_s);
    row->addWidget(m_summary);
    row->addStretch(1);
    m_clear = new QPushButton(u"Clear"_s, bar);
    m_clear->setObjectName(u"clearSelection"_s);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.clearSelection(m_side); });
    row->addWidget(m_clear);
    return bar;
}

// Copies the model's state into the bar. It also sets the box again after a click on it, so the
// mark shows what the model made of the request.
void TwoPanePaneView::refreshSelectionBar()
{
    m_all->setEnabled(m_model.hasSelectableEntries(m_side));
    m_all->setChecked(m_model.allSelected(m_side));
    m_summary->setText(m_model.selectionSummary(m_side));
    m_clear->setVisible(!m_model.selection(m_side).isEmpty());
}

// Watches two viewports, for the crumbs' resize and for the pointer leaving the list. It consumes
// neither event; both go on to their usual handling.
bool TwoPanePaneView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_breadcrumbArea && watched == m_breadcrumbArea->viewport() && event->type() == QEvent::Resize)
        fitBreadcrumbs();
    // Moving off the list enters no other row, so the hover has to be ended here. The side check
    // keeps this pane from ending a hover that now belongs to the other one.
    if (watched == m_list->viewport() && event->type() == QEvent::Leave && m_model.hoveredSide() == m_side) {
        if (const std::optional<QString> hovered = m_model.hoveredName()) {
            if (const FolderEntry *entry = m_listModel->entry(m_listModel->rowOf(*hovered)))
                m_model.hoverChanged(false, *entry, m_side);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TwoPanePaneView::scrollToLinkedEntry()
{
    const std::optional<QString> target = m_model.linkedScrollTarget(m_side);
    if (!target)
        return;
    // The linked name may have no row in this pane's current listing; the check below then leaves
    // the scroll position alone.
    const int row = m_listModel->rowOf(*target);
    if (row >= 0)
        m_list->scrollTo(m_listModel->index(row, 0), QAbstractItemView::PositionAtCenter);
}

void TwoPanePaneView::showContextMenu(const QPoint &at)
{
    // A click below the last row gives an invalid index with row -1, which has no entry and so
    // opens no menu.
    const QModelIndex index = m_list->indexAt(at);
    const FolderEntry *entry = m_listModel->entry(index.row());
    if (!entry)
        return;
    // exec() below runs its own event loop, in which the listing can be replaced. The copy keeps
    // the clicked entry valid for the handlers whatever happens to the model's rows.
    const FolderEntry chosen = *entry;
    QMenu menu(this);
    menu.setObjectName(u"rowMenu"_s);
    // Finder entries make sense only for local folders, so a cloud pane's menu starts directly
    // with Delete.
    const bool local = !TwoPaneWindowModel::isCloudPath(m_model.paneFolder(m_side));
    if (local) {
        // An app bundle is a directory too, but it is offered just the reveal entry.
        if (chosen.isDir && !chosen.isAppBundle) {
            connect(menu.addAction(u"Open in Finder"_s), &QAction::triggered, this, [this, chosen] {
                m_model.revealInFinder(m_side, chosen.name);
            });
        }
        connect(menu.addAction(u"Reveal in Finder"_s), &QAction::triggered, this, [this, chosen] {
            m_model.revealInFinder(m_side, chosen.name);
        });
        menu.addSeparator();
    }
    connect(menu.addAction(SymbolImage::icon(u"trash"_s, InspectorPalette::red()), u"Delete…"_s),
        &QAction::triggered,
        this,
        [this, chosen] { m_model.requestDelete(m_side, chosen); });
    // The position arrives in the viewport's coordinates, so it is the viewport that maps it to
    // the screen. The call returns once the menu closes, which lets the menu live on the stack.
    menu.exec(m_list->viewport()->mapToGlobal(at));
}
