/*
 * Keeps three things in step: the selected tab, the highlighted list row and the pane in the
 * detail area. A user's click arrives through the list's selection signal, while code calls the
 * setter; both end in one method that moves the highlight and replaces the pane. Only the click
 * path announces the choice to listeners.
 */
#include "Preferences/Views/PreferencesSidebarView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;

PreferencesSidebarView::PreferencesSidebarView(
    std::vector<PreferencesTab> tabs, PreferencesTab selection, PaneFactory makePane, QWidget *parent)
    : QWidget(parent)
    , m_tabs(std::move(tabs))
    , m_selection(selection)
    , m_makePane(std::move(makePane))
    , m_sidebar(new QListWidget(this))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The divider moves the sidebar's edge within its bounds.
    auto *columns = new QSplitter(Qt::Horizontal, this);
    columns->setObjectName(u"split"_s);
    columns->setChildrenCollapsible(false);
    outer->addWidget(columns);

    m_sidebar->setObjectName(u"sidebar"_s);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMinimumWidth(kSidebarMinimumWidth);
    m_sidebar->setMaximumWidth(kSidebarMaximumWidth);
    m_sidebar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSpacing(2);
    m_sidebar->setStyleSheet(u"QListWidget#sidebar { background: palette(window); }"_s);
    for (PreferencesTab tab : m_tabs) {
        // White on the selection's fill, the accent colour elsewhere.
        const QString symbol = PreferencesTabs::symbol(tab);
        QIcon icon = SymbolImage::icon(symbol, SetupStyle::accent());
        icon.addPixmap(SymbolImage::pixmap(symbol, QSize(16, 16), Qt::white, devicePixelRatioF()), QIcon::Selected);
        auto *item = new QListWidgetItem(icon, PreferencesTabs::rawValue(tab));
        // The tab travels with the item as an integer, so the click handler needs neither row
        // number nor title to find it.
        item->setData(Qt::UserRole, int(tab));
        m_sidebar->addItem(item);
    }
    columns->addWidget(m_sidebar);

    auto *detail = new QWidget(columns);
    detail->setObjectName(u"detail"_s);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detail);
    columns->setStretchFactor(0, 0);
    columns->setStretchFactor(1, 1);
    columns->setSizes({ kSidebarIdealWidth, 10000 });

    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, &PreferencesSidebarView::listSelectionChanged);
    // The factory already runs here, inside the constructor, so whatever it uses must be ready
    // before this view is created.
    showPane();
}

PreferencesTab PreferencesSidebarView::selection() const
{
    return m_selection;
}

void PreferencesSidebarView::setSelection(PreferencesTab tab)
{
    // Without a pane, as after a factory that returned null, choosing the same tab tries to build
    // it again.
    if (tab == m_selection && m_pane)
        return;
    m_selection = tab;
    showPane();
}

const std::vector<PreferencesTab> &PreferencesSidebarView::tabs() const
{
    return m_tabs;
}

QListWidget *PreferencesSidebarView::sidebar() const
{
    return m_sidebar;
}

QWidget *PreferencesSidebarView::pane() const
{
    return m_pane;
}

void PreferencesSidebarView::listSelectionChanged()
{
    const QList<QListWidgetItem *> selected = m_sidebar->selectedItems();
    if (selected.isEmpty()) {
        // A click below the rows reports no selection: the current tab stays.
        showPane();
        return;
    }
    const auto tab = PreferencesTab(selected.first()->data(Qt::UserRole).toInt());
    if (tab == m_selection)
        return;
    setSelection(tab);
    // Sent after the switch, so listeners already see the new selection and pane.
    Q_EMIT selectionChosen(tab);
}

void PreferencesSidebarView::showPane()
{
    const auto row = std::find(m_tabs.begin(), m_tabs.end(), m_selection) - m_tabs.begin();
    {
        // Moving the highlight would otherwise fire the selection signal and re-enter the click
        // handler.
        const QSignalBlocker quiet(m_sidebar);
        // A selection missing from the tabs makes find return the end: with 3 tabs the row is 3,
        // which becomes -1 and highlights nothing. Its pane is still requested below.
        m_sidebar->setCurrentRow(row < qsizetype(m_tabs.size()) ? int(row) : -1);
    }
    m_sidebar->viewport()->update();
    // The property records which tab the pane was built for. When only the highlight had to be
    // restored, the existing pane stays and keeps its state.
    if (m_pane && m_pane->property("tab").toInt() == int(m_selection))
        return;
    if (m_pane) {
        m_detail->removeWidget(m_pane);
        // The old pane is destroyed at once, so pointers obtained from pane() do not survive a tab
        // change.
        delete m_pane;
        m_pane = nullptr;
    }
    if (!m_makePane)
        return;
    m_pane = m_makePane(m_selection, m_detail->parentWidget());
    if (!m_pane)
        return;
    m_pane->setProperty("tab", int(m_selection));
    m_pane->setObjectName(u"pane"_s);
    m_detail->addWidget(m_pane);
}
