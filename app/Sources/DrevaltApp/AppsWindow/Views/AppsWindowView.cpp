/*
 * Builds the apps browser as one column of bands and keeps it in step with an AppsWindowState that
 * the view owns as a child object. The constructor picks the stand-alone or embedded top, stacks
 * the banner, tab pages and error row below it, then wires up the state's signals. News of lists,
 * tab or loading leads to refreshContent(), which picks the pages and feeds the All Apps grid;
 * error news leads to refreshError(). Page indexes follow the numeric order of Tab, so the stacks,
 * m_tabContents and the enum have to change together.
 */
#include "AppsWindow/Views/AppsWindowView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QListView>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppsWindow/Views/AppsGridModel.h"
#include "AppsWindow/Views/AppsGridView.h"
#include "AppsWindow/Views/AppsInternalFilterBar.h"
#include "AppsWindow/Views/AppsSearchBar.h"
#include "AppsWindow/Views/OpeningHUD.h"
#include "Platform/Views/PanelWindow.h"
#include "AppsWindow/Views/AppRowList.h"
#include "AppsWindow/Views/AppsTabContents.h"
#include "AppsWindow/Views/AppsWindowDialogs.h"
#include "AppsWindow/Views/AppsEmptyStateView.h"
#include "AppsWindow/Views/AppsSortFilterMenu.h"
#include "AppsWindow/Views/AppsWindowHeader.h"
#include "AppsWindow/Views/MoveQueueBanner.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

using Tab = AppsWindowState::Tab;

// Adding `content` to the layout makes it a child of the band, whatever parent it was built with.
// The inset applies left and right only, so the content may use the full height.
QWidget *fixedBand(QWidget *content, int height, int inset, QWidget *parent)
{
    auto *band = new QWidget(parent);
    band->setFixedHeight(height);
    auto *layout = new QHBoxLayout(band);
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->addWidget(content);
    return band;
}

} // namespace

AppsWindowView::AppsWindowView(
    StatusModel *statusModel, bool isEmbedded, QWidget *parent, AppsWindowState::Services services)
    : QWidget(parent)
    , m_state(new AppsWindowState(statusModel, isEmbedded, this, std::move(services)))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both makers pass *m_state to their widgets, so the state has to exist already; the
    // initialiser list sees to that. Each sets only its own arrangement's members and leaves the
    // other's null.
    column->addWidget(isEmbedded ? makeEmbeddedTop() : makeStandaloneTop());
    column->addWidget(InspectorPalette::separatorLine(this));
    // Shown, with its divider, while the engine works or its last batch had failures.
    m_banner = new MoveQueueBanner(m_state->engine(),
        [state = m_state](bool isBusy, int failed) { state->bannerTapped(isBusy, failed); },
        &AppsWindowState::openJobInsights, this);
    column->addWidget(m_banner);
    m_dialogs = new AppsWindowDialogs(*m_state, this);

    m_content = new QStackedWidget(this);
    m_allApps = new QStackedWidget(m_content);
    m_empty = new AppsEmptyStateView(m_allApps);
    m_allApps->addWidget(m_empty);
    m_grid = new AppsGridView(*m_state, m_allApps);
    m_allApps->addWidget(m_grid);
    // Must be the first page added: refreshContent() uses the tab's number as the page index, and
    // All Apps is 0.
    m_content->addWidget(m_allApps);
    // In the order of the tabs after All Apps.
    for (const auto kind : { AppsTabContent::Kind::Internal, AppsTabContent::Kind::Moved,
             AppsTabContent::Kind::Offloaded }) {
        auto *content = new AppsTabContent(*m_state, kind, m_content);
        // The vector has no slot for All Apps, so its index is one below the page index: Internal
        // is page 1 here but element 0 there.
        m_tabContents.push_back(content);
        m_content->addWidget(content);
    }
    column->addWidget(m_content, 1);

    m_errorRow = new QWidget(this);
    auto *errorColumn = new QVBoxLayout(m_errorRow);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(0);
    errorColumn->addWidget(InspectorPalette::separatorLine(m_errorRow));
    auto *errorLine = new QHBoxLayout;
    errorLine->setContentsMargins(10, 10, 10, 10);
    errorLine->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 12, InspectorPalette::red(), m_errorRow));
    m_error = new QLabel(m_errorRow);
    // A message may quote names or paths; plain text keeps characters such as < and & from being
    // read as markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(InspectorPalette::font(m_errorRow, -1.5));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, InspectorPalette::red());
    m_error->setPalette(red);
    m_error->setWordWrap(true);
    errorLine->addWidget(m_error, 1);
    errorColumn->addLayout(errorLine);
    column->addWidget(m_errorRow);
    // Left out of the column, so it takes no space there. Being created after the bands, it stacks
    // above them.
    m_overlay = new OffloadProgressOverlay(*m_state, this);

    // One loop can connect all three because the signals share a member pointer type.
    for (auto signal : { &AppsWindowState::listsChanged, &AppsWindowState::selectedTabChanged,
             &AppsWindowState::isLoadingChanged })
        connect(m_state, signal, this, &AppsWindowView::refreshContent);
    connect(m_state, &AppsWindowState::errorMessageChanged, this, &AppsWindowView::refreshError);
    // A request is dropped while the field is hidden, as when the toolbar shows the filter bar or
    // the summary.
    connect(m_state, &AppsWindowState::searchFocusRequested, this, [this] {
        if (searchField()->isVisible())
            searchField()->setFocus(Qt::OtherFocusReason);
    });
    // The key window, else this view's own.
    const auto keyWindow = [this]() -> QWidget * {
        // Looked up when a request arrives, not when it is connected. activeWindow() is null while
        // no window of the application has the focus, hence the fallback.
        QWidget *active = QApplication::activeWindow();
        return active ? active : window();
    };
    connect(m_state, &AppsWindowState::openingDisplayRequested, this, [](const QString &name, const QString &path) {
        OpeningHUD::shared().show(name, path, OpeningHUD::kOpenDuration);
    });
    connect(m_state, &AppsWindowState::minimiseRequested, this, [keyWindow] { keyWindow()->showMinimized(); });
    connect(m_state, &AppsWindowState::closeRequested, this, [keyWindow] { keyWindow()->close(); });
    // Escape closes the window whenever All Apps shows, wherever the focus is inside it.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits the key to focus within this view, so in the embedded arrangement Escape elsewhere in
    // the surrounding window does not trigger it.
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_escape, &QShortcut::activated, m_state, &AppsWindowState::closeWindow);
    // No signal has announced the starting state, so both are called once by hand. They use
    // m_escape, the stacks and the error row without null checks, and so must come after all of
    // those are built.
    refreshContent();
    refreshError();
}

AppsWindowView::~AppsWindowView() = default;

bool AppsWindowView::isEmbedded() const
{
    return m_state->isEmbedded();
}

QWidget *AppsWindowView::makeStandaloneTop()
{
    auto *top = new QWidget(this);
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new AppsWindowHeader(*m_state, top);
    column->addWidget(fixedBand(m_header, 44, 14, top));
    column->addWidget(InspectorPalette::separatorLine(top));

    // Page order is fixed: 0 search, 1 filter, 2 summary. refreshContent() and sortFilterMenu()
    // use these numbers. The stack exists only in this arrangement, and other methods take a null
    // m_toolbar to mean embedded.
    m_toolbar = new QStackedWidget(top);
    m_searchBar = new AppsSearchBar(*m_state, AppsSearchBar::Arrangement::Compact, m_toolbar);
    m_toolbar->addWidget(m_searchBar);
    m_filterBar = new AppsInternalFilterBar(*m_state, m_toolbar);
    m_toolbar->addWidget(m_filterBar);
    m_offloadedSummary = new AppsOffloadedSummary(*m_state, m_toolbar);
    m_toolbar->addWidget(m_offloadedSummary);
    column->addWidget(fixedBand(m_toolbar, 34, 14, top));
    return top;
}

QWidget *AppsWindowView::makeEmbeddedTop()
{
    auto *top = new QWidget(this);
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_embeddedTopBar = new AppsEmbeddedTopBar(*m_state, top);
    column->addWidget(fixedBand(m_embeddedTopBar, 36, 16, top));
    column->addWidget(InspectorPalette::separatorLine(top));
    auto *container = new QFrame(top);
    // The style sheet selects by this name, which keeps the border and background off the widgets
    // inside the frame.
    container->setObjectName(u"embeddedSearch"_s);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.10);
    // The border needs HexArgb because the default name() leaves out the alpha, which would turn
    // the faint line solid.
    container->setStyleSheet(u"#embeddedSearch { background: %1; border: 1px solid %2; border-radius: 11px; }"_s.arg(
        palette().color(QPalette::Base).name(), border.name(QColor::HexArgb)));
    auto *inner = new QHBoxLayout(container);
    inner->setContentsMargins(8, 0, 10, 0);
    m_searchBar = new AppsSearchBar(*m_state, AppsSearchBar::Arrangement::Embedded, container);
    inner->addWidget(m_searchBar);
    // Not a fixedBand(), since this one needs vertical margins too: 48 less 5 above and 5 below
    // leaves 38 for the frame.
    auto *band = new QWidget(top);
    band->setFixedHeight(48);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(16, 5, 16, 5);
    bandLayout->addWidget(container);
    column->addWidget(band);
    return top;
}

AppsSortFilterMenu *AppsWindowView::sortFilterMenu() const
{
    // Only page 1 has the filter bar's menu. Every other case, embedded included, falls through to
    // the search bar, which both arrangements create.
    if (m_toolbar && m_toolbar->currentIndex() == 1)
        return m_filterBar->menu();
    return m_searchBar->menu();
}

QLineEdit *AppsWindowView::searchField() const
{
    return m_searchBar->field();
}

QListView *AppsWindowView::currentList() const
{
    const Tab tab = m_state->selectedTab();
    // The cast brings the grid's own list type up to QListView, giving both arms of the
    // conditional one type.
    return tab == Tab::AllApps ? static_cast<QListView *>(m_grid->list()) : tabContent(tab)->list();
}

AppsTabContent *AppsWindowView::tabContent(AppsWindowState::Tab tab) const
{
    // Offloaded, tab 3, gives element 2. All Apps is answered first, since 0 - 1 in std::size_t
    // would wrap round to a huge index and make at() throw.
    return tab == Tab::AllApps ? nullptr : m_tabContents.at(std::size_t(tab) - 1);
}

void AppsWindowView::refreshContent()
{
    const Tab tab = m_state->selectedTab();
    m_content->setCurrentIndex(int(tab));
    if (m_toolbar)
        m_toolbar->setCurrentIndex(tab == Tab::AllApps ? 0 : tab == Tab::Offloaded ? 2 : 1);
    // The shortcut is switched off on the other tabs, so Escape is left to whatever has the focus
    // there.
    m_escape->setEnabled(tab == Tab::AllApps);
    const AppListSnapshot snapshot = m_state->snapshot();
    const std::vector<AppEntry> grid = AppListRules::gridApps(snapshot);
    switch (tab) {
    case Tab::AllApps:
        // The rules see the loading flag as well as the lists, and any state they return wins over
        // the grid. The grid's model then keeps its previous entries until a later refresh finds
        // none.
        if (const auto empty = AppListRules::allAppsEmptyState(m_state->isLoading(), snapshot, grid)) {
            m_empty->setContent(empty->symbolName, empty->title, empty->message);
            m_allApps->setCurrentWidget(m_empty);
        } else {
            m_grid->list()->gridModel()->setEntries(grid);
            m_allApps->setCurrentWidget(m_grid);
        }
        break;
    case Tab::Internal:
    case Tab::Moved:
    case Tab::Offloaded:
        // Each follows the stores itself.
        break;
    }
}

void AppsWindowView::refreshError()
{
    // Visibility follows whether a message is present, not its length: an empty but present string
    // would still show the row.
    const std::optional<QString> &message = m_state->errorMessage();
    m_error->setText(message.value_or(QString()));
    m_errorRow->setVisible(message.has_value());
}

void AppsWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and are skipped. Showing the view from within the application counts each time, not
    // just the first.
    if (!event->spontaneous())
        m_state->handleAppear();
}
