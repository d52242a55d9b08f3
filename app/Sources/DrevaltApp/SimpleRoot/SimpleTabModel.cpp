/*
 * Keeps the selected tab apart from the set of offered tabs, so a tab can stay selected while the
 * bar does not offer it. Each change of the selection goes through select(), which signals only
 * when the value really changes. visibleTabs() asks the feature callback afresh, and shownTab()
 * and nextTab() fall back to Home when the selected tab is missing from its answer.
 */
#include "SimpleRoot/SimpleTabModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString rawValue(SimpleTab tab)
{
    switch (tab) {
    case SimpleTab::Home:
        return u"Home"_s;
    case SimpleTab::Apps:
        return u"Apps"_s;
    case SimpleTab::JunkYard:
        return u"Zozi Zore"_s;
    }
    return u"Home"_s;
}

std::optional<SimpleTab> simpleTabFromRaw(const QString &raw)
{
    for (SimpleTab tab : { SimpleTab::Home, SimpleTab::Apps, SimpleTab::JunkYard }) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

SimpleTabModel::SimpleTabModel(std::function<bool()> junkInEffect, QObject *parent)
    : QObject(parent)
    , m_junkInEffect(std::move(junkInEffect))
{
}

SimpleTab SimpleTabModel::selectedTab() const
{
    return m_selected;
}

std::vector<SimpleTab> SimpleTabModel::visibleTabs() const
{
    std::vector<SimpleTab> tabs { SimpleTab::Home, SimpleTab::Apps };
    // Without a callback the tab counts as offered; the first test also keeps an empty
    // std::function from being called, which would throw.
    if (!m_junkInEffect || m_junkInEffect())
        tabs.push_back(SimpleTab::JunkYard);
    return tabs;
}

SimpleTab SimpleTabModel::shownTab() const
{
    const std::vector<SimpleTab> tabs = visibleTabs();
    return std::find(tabs.begin(), tabs.end(), m_selected) != tabs.end() ? m_selected : SimpleTab::Home;
}

SimpleTab SimpleTabModel::nextTab() const
{
    const std::vector<SimpleTab> tabs = visibleTabs();
    const auto at = std::find(tabs.begin(), tabs.end(), m_selected);
    if (at == tabs.end())
        return SimpleTab::Home;
    // With all three tabs offered, Home leads to Apps, and Zozi Zore, being last, wraps round to
    // Home.
    return std::next(at) == tabs.end() ? tabs.front() : *std::next(at);
}

void SimpleTabModel::select(SimpleTab tab)
{
    if (tab == m_selected)
        return;
    m_selected = tab;
    emit selectedTabChanged(tab);
}

void SimpleTabModel::applyInitialTab(SimpleTab initial)
{
    if (m_didApplyInitialTab)
        return;
    // Set before select(), whose signal can run slots at once, so a slot that calls back in here
    // finds the work already done.
    m_didApplyInitialTab = true;
    select(initial);
}

bool SimpleTabModel::didApplyInitialTab() const
{
    return m_didApplyInitialTab;
}

void SimpleTabModel::showTabNamed(const QVariant &object)
{
    if (object.typeId() != QMetaType::QString)
        return;
    if (const std::optional<SimpleTab> tab = simpleTabFromRaw(object.toString()))
        select(*tab);
}

void SimpleTabModel::toggle()
{
    select(nextTab());
}

void SimpleTabModel::selectByNumber(int number)
{
    switch (number) {
    case 1:
        select(SimpleTab::Home);
        return;
    case 2:
        select(SimpleTab::Apps);
        return;
    case 3: {
        const std::vector<SimpleTab> tabs = visibleTabs();
        if (std::find(tabs.begin(), tabs.end(), SimpleTab::JunkYard) != tabs.end())
            select(SimpleTab::JunkYard);
        return;
    }
    default:
        return;
    }
}
