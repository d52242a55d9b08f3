#include "AppsWindow/Views/AppsWindowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppsWindow/Views/AppEntryListModel.h"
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
    m_gridList = new QListView(m_allApps);
    m_gridModel = new AppEntryListModel(m_gridList);
    m_gridList->setModel(m_gridModel);
    m_gridList->setUniformItemSizes(true);
    m_gridList->setTextElideMode(Qt::ElideRight);
    m_gridList->setIconSize(QSize(24, 24));
    m_gridList->setFrameShape(QFrame::NoFrame);
    m_gridList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_allApps->addWidget(m_gridList);
    m_content->addWidget(m_allApps);
    // In the order of the tabs after All Apps.
    for (const auto kind : { AppsTabContent::Kind::Internal, AppsTabContent::Kind::Moved,
             AppsTabContent::Kind::Offloaded }) {
        auto *content = new AppsTabContent(*m_state, kind, m_content);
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
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(InspectorPalette::font(m_errorRow, -1.5));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, InspectorPalette::red());
    m_error->setPalette(red);
    m_error->setWordWrap(true);
    errorLine->addWidget(m_error, 1);
    errorColumn->addLayout(errorLine);
    column->addWidget(m_errorRow);
    m_overlay = new OffloadProgressOverlay(*m_state, this);

    for (auto signal : { &AppsWindowState::listsChanged, &AppsWindowState::selectedTabChanged,
             &AppsWindowState::isLoadingChanged })
        connect(m_state, signal, this, &AppsWindowView::refreshContent);
    connect(m_state, &AppsWindowState::errorMessageChanged, this, &AppsWindowView::refreshError);
    connect(m_state, &AppsWindowState::searchTextChanged, this, [this] {
        if (m_search->text() != m_state->searchText())
            m_search->setText(m_state->searchText());
    });
    connect(m_state, &AppsWindowState::searchFocusRequested, this, [this] {
        if (m_search->isVisible())
            m_search->setFocus(Qt::OtherFocusReason);
    });
    refreshContent();
    refreshError();
}

AppsWindowView::~AppsWindowView() = default;

bool AppsWindowView::isEmbedded() const
{
    return m_state->isEmbedded();
}

QWidget *AppsWindowView::makeSearchRow(QWidget *parent, AppsSortFilterMenu *&menu)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (isEmbedded())
        layout->addWidget(menu = new AppsSortFilterMenu(*m_state, row));
    layout->addWidget(InspectorPalette::symbolLabel(u"magnifyingglass"_s, 13, InspectorPalette::secondary(row), row));
    m_search = new QLineEdit(row);
    m_search->setPlaceholderText(u"Search apps"_s);
    m_search->setFrame(false);
    m_search->setClearButtonEnabled(true);
    if (!isEmbedded())
        m_search->setFixedWidth(200);
    connect(m_search, &QLineEdit::textEdited, m_state, &AppsWindowState::setSearchText);
    layout->addWidget(m_search, isEmbedded() ? 1 : 0);
    if (!isEmbedded())
        layout->addWidget(menu = new AppsSortFilterMenu(*m_state, row));
    layout->addStretch();
    m_gridCount = new QLabel(row);
    m_gridCount->setFont(InspectorPalette::font(row, -1.5));
    m_gridCount->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_gridCount);
    return row;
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

    m_toolbar = new QStackedWidget(top);
    m_toolbar->addWidget(makeSearchRow(m_toolbar, m_searchMenu));
    auto *filterRow = new QWidget(m_toolbar);
    auto *filterLayout = new QHBoxLayout(filterRow);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->addWidget(m_filterMenu = new AppsSortFilterMenu(*m_state, filterRow));
    filterLayout->addStretch();
    m_toolbar->addWidget(filterRow);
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
    container->setObjectName(u"embeddedSearch"_s);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.10);
    container->setStyleSheet(u"#embeddedSearch { background: %1; border: 1px solid %2; border-radius: 11px; }"_s.arg(
        palette().color(QPalette::Base).name(), border.name(QColor::HexArgb)));
    auto *inner = new QHBoxLayout(container);
    inner->setContentsMargins(8, 0, 10, 0);
    inner->addWidget(makeSearchRow(container, m_searchMenu));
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
    if (m_toolbar && m_toolbar->currentIndex() == 1)
        return m_filterMenu;
    return m_searchMenu;
}

QListView *AppsWindowView::currentList() const
{
    const Tab tab = m_state->selectedTab();
    return tab == Tab::AllApps ? m_gridList : tabContent(tab)->list();
}

AppsTabContent *AppsWindowView::tabContent(AppsWindowState::Tab tab) const
{
    return tab == Tab::AllApps ? nullptr : m_tabContents.at(std::size_t(tab) - 1);
}

void AppsWindowView::refreshContent()
{
    const Tab tab = m_state->selectedTab();
    m_content->setCurrentIndex(int(tab));
    if (m_toolbar)
        m_toolbar->setCurrentIndex(tab == Tab::AllApps ? 0 : tab == Tab::Offloaded ? 2 : 1);
    const AppListSnapshot snapshot = m_state->snapshot();
    const std::vector<AppEntry> grid = AppListRules::gridApps(snapshot);
    const std::size_t count = grid.size();
    m_gridCount->setText(isEmbedded() ? QString::number(count)
                                      : QString::number(count) + u" app"_s + (count == 1 ? u""_s : u"s"_s));
    switch (tab) {
    case Tab::AllApps:
        if (const auto empty = AppListRules::allAppsEmptyState(m_state->isLoading(), snapshot, grid)) {
            m_empty->setContent(empty->symbolName, empty->title, empty->message);
            m_allApps->setCurrentWidget(m_empty);
        } else {
            m_gridModel->setEntries(grid);
            m_allApps->setCurrentWidget(m_gridList);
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
    const std::optional<QString> &message = m_state->errorMessage();
    m_error->setText(message.value_or(QString()));
    m_errorRow->setVisible(message.has_value());
}

void AppsWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_state->handleAppear();
}
