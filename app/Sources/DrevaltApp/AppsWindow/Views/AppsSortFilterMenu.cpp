/*
 * A button whose menu sets the sort order, category and location in AppsWindowState. The menu is
 * emptied and rebuilt just before it opens, so its counts and checkmarks match the state at that
 * moment. Choosing an entry calls a setter on the state and changes nothing here; the button's
 * label follows when listsChanged arrives.
 */
#include "AppsWindow/Views/AppsSortFilterMenu.h"

#include <QMenu>

#include "AppsWindow/AppsWindowState.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

// A disabled action shows as text that cannot be chosen. build() also uses it for the note that
// there are no categories.
void addHeading(QMenu &menu, const QString &text)
{
    QAction *heading = menu.addAction(text);
    heading->setEnabled(false);
}

QAction *addChoice(QMenu &menu, const QString &text, const QString &symbol, std::function<void()> choose)
{
    QAction *action = menu.addAction(text);
    // Keeps the symbol's name readable on the action, since the icon holds just the image. An
    // empty name means no icon.
    action->setProperty("symbolName", symbol);
    if (!symbol.isEmpty())
        action->setIcon(SymbolImage::icon(symbol, menu.palette().color(QPalette::WindowText)));
    QObject::connect(action, &QAction::triggered, &menu, std::move(choose));
    return action;
}

QString countSuffix(int count)
{
    return u"  ("_s + QString::number(count) + u")"_s;
}

} // namespace

AppsSortFilterMenu::AppsSortFilterMenu(AppsWindowState &state, QWidget *parent)
    : QToolButton(parent)
    , m_state(state)
{
    // A click opens the menu at once, as the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setToolTip(u"Sort the list and optionally filter by macOS app category"_s);
    setFont(InspectorPalette::font(this, -1.5));
    setIcon(SymbolImage::icon(u"line.3.horizontal.decrease.circle"_s, palette().color(QPalette::ButtonText)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { build(*menu, m_state); });
    setMenu(menu);
    connect(&m_state, &AppsWindowState::listsChanged, this, &AppsSortFilterMenu::refreshLabel);
    refreshLabel();
}

void AppsSortFilterMenu::refreshLabel()
{
    // The label names the choices only: no list is needed for it.
    AppListSnapshot choices;
    // These three fields are what the title may depend on; the rest of the snapshot keeps its
    // defaults. A title that used another field would need it copied here too.
    choices.sortOrder = m_state.sortOrder();
    choices.locationFilter = m_state.locationFilter();
    choices.categoryFilter = m_state.categoryFilter();
    setText(AppListRules::sortFilterMenuTitle(choices));
}

void AppsSortFilterMenu::build(QMenu &menu, AppsWindowState &state)
{
    // Deletes the actions of the previous opening together with their connections; without it the
    // entries would pile up.
    menu.clear();
    // One snapshot serves the whole menu, so the counts agree with each other.
    const AppListSnapshot snapshot = state.snapshot();
    const QString checkmark = u"checkmark"_s;

    addHeading(menu, u"Sort by"_s);
    // The actions run after this function returns, so they capture the value by copy. The state is
    // captured by reference and must outlive them.
    for (const AppsSortOrder order : allAppsSortOrders())
        addChoice(menu, title(order), order == state.sortOrder() ? checkmark : QString(),
            [&state, order] { state.setSortOrder(order); });
    menu.addSeparator();

    addHeading(menu, u"Filter by category"_s);
    // No category filter means that "All categories" is the current choice and carries the
    // checkmark.
    addChoice(menu, u"All categories"_s, state.categoryFilter() ? QString() : checkmark,
        [&state] { state.setCategoryFilter(std::nullopt); });
    const std::vector<AppCategory> categories = AppListRules::availableCategories(snapshot);
    if (categories.empty())
        addHeading(menu, u"No category info on these apps"_s);
    // The checkmark takes the place of the category's own symbol, as an entry has room for one
    // icon.
    for (const AppCategory category : categories)
        addChoice(menu, displayName(category) + countSuffix(AppListRules::categoryCount(snapshot, category)),
            state.categoryFilter() == category ? checkmark : symbolName(category),
            [&state, category] { state.setCategoryFilter(category); });
    menu.addSeparator();

    addHeading(menu, u"Filter by location"_s);
    for (const AppsLocationFilter filter : allAppsLocationFilters())
        addChoice(menu, title(filter) + countSuffix(AppListRules::locationCount(snapshot, filter)),
            state.locationFilter() == filter ? checkmark : symbolName(filter),
            [&state, filter] { state.setLocationFilter(filter); });
}
