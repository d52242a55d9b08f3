#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

// The simple window's tabs; the raw values are the tab bar's labels.
enum class SimpleTab { Home, Apps, JunkYard };

// "Home", "Apps", "Zozi Zore".
QString rawValue(SimpleTab tab);
// Exact and case-sensitive.
std::optional<SimpleTab> simpleTabFromRaw(const QString &raw);

// Which tab the simple window shows and which tabs its bar offers. Zozi Zore is offered only
// while the Junk feature is in effect, asked at every use. A tab that is not offered can still
// be selected (by name): then the Home view shows and no tab button is highlighted.
class SimpleTabModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleTabModel)

public:
    explicit SimpleTabModel(std::function<bool()> junkInEffect, QObject *parent = nullptr);

    SimpleTab selectedTab() const;
    // Home, Apps and, while the feature is in effect, Zozi Zore.
    std::vector<SimpleTab> visibleTabs() const;
    // The tab whose view the window shows: the selected one when it is offered, else Home.
    SimpleTab shownTab() const;
    // The tab after the selected one in visibleTabs(), wrapping; Home when it is not offered.
    SimpleTab nextTab() const;

    void select(SimpleTab tab);
    // The first showing: selects `initial` once; later calls do nothing.
    void applyInitialTab(SimpleTab initial);
    bool didApplyInitialTab() const;

    // Velmora.simpleShowTab's object: only the text of a raw value selects a tab.
    void showTabNamed(const QVariant &object);
    void toggle();
    // The window's number shortcuts: Ctrl-1, Ctrl-2 and Ctrl-3 (only while Zozi Zore is offered).
    void selectByNumber(int number);

Q_SIGNALS:
    void selectedTabChanged(SimpleTab tab);

private:
    std::function<bool()> m_junkInEffect;
    SimpleTab m_selected = SimpleTab::Home;
    bool m_didApplyInitialTab = false;
};
