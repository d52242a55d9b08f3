/*
 * Shows the selected tab as a text label above or among a set of buttons, each of which forwards
 * to a callback supplied by the owner. The constructor hands the base class a text form of its own
 * arguments, builds the buttons and then subscribes to two bus notifications. Button clicks run
 * callbacks, while notifications change the tab through selectTab.
 */
#include "SimpleRoot/Views/SimpleRootViewFake.h"

#include <QLabel>
#include <QLayout>

#include "Platform/AppBus.h"

using namespace Qt::StringLiterals;

namespace
{

// A null model is written as "nil"; otherwise its runtime class name appears, so a subclass shows
// under its own name.
QString constructionCall(const QObject *statusModel, SimpleRootViewFake::Tab tab, bool welcomeSeen)
{
    return u"SimpleRootView(statusModel: %1, CloudRoots.shared, EngagementStore.shared, tab: %2, welcomeSeen: %3)"_s
        .arg(statusModel ? QString::fromLatin1(statusModel->metaObject()->className()) : u"nil"_s,
            SimpleRootViewFake::tabName(tab),
            welcomeSeen ? u"true"_s : u"false"_s);
}

} // namespace

QString SimpleRootViewFake::tabName(Tab tab)
{
    switch (tab) {
    case Tab::Home:
        return u"Home"_s;
    case Tab::Apps:
        return u"Apps"_s;
    case Tab::ZoziZore:
        return u"Zozi Zore"_s;
    }
    // Reached only for a value outside the enumerators, which then reads as Home.
    return u"Home"_s;
}

// Inverts tabName by comparing exactly, so "Apps" gives Tab::Apps but "apps" gives nullopt. A new
// tab must join this list to be found by name.
std::optional<SimpleRootViewFake::Tab> SimpleRootViewFake::tabNamed(const QString &name)
{
    for (Tab tab : { Tab::Home, Tab::Apps, Tab::ZoziZore }) {
        if (tabName(tab) == name)
            return tab;
    }
    return std::nullopt;
}

SimpleRootViewFake::SimpleRootViewFake(
    QObject *statusModel, Tab initialTab, bool welcomeSeen, Actions actions, QWidget *parent)
    : NeighbourViewFake(u"Velmora"_s, constructionCall(statusModel, initialTab, welcomeSeen), parent)
    , m_tabLabel(new QLabel(this))
    , m_welcomeSeen(welcomeSeen)
    , m_actions(std::move(actions))
{
    layout()->addWidget(m_tabLabel);
    selectTab(initialTab);
    // Read from the member, because the parameter was moved from in the initialiser list.
    const Actions &a = m_actions;
    addButton(u"Switch to Advanced"_s, a.switchToAdvanced);
    addButton(u"Settings"_s, a.settings);
    // The flag tells transfer (false) from backup (true). The check matters because calling an
    // empty std::function throws.
    addButton(u"Transfer Drive"_s, [this] {
        if (m_actions.driveTransfer)
            m_actions.driveTransfer(false);
    });
    addButton(u"Backup Drive"_s, [this] {
        if (m_actions.driveTransfer)
            m_actions.driveTransfer(true);
    });
    addButton(u"Choose Drive"_s, a.chooseDrive);
    addButton(u"Tier"_s, a.twoPane);
    addButton(u"Storage Inspector"_s, a.storageInspector);
    addButton(u"Charts"_s, a.charts);
    addButton(u"Transfers"_s, a.transfers);
    addButton(u"Cloud Accounts"_s, a.cloudAccounts);
    addButton(u"Local Snapshots"_s, a.localSnapshots);
    addButton(u"Restore Points"_s, a.restorePoints);
    addButton(u"Apps"_s, a.apps);
    addButton(u"Job Insights"_s, a.jobInsights);
    addButton(u"Rules & Config"_s, a.rulesAndConfiguration);
    addButton(u"Quiet Hours"_s, a.quietHoursSettings);
    addButton(u"Full Disk Access"_s, a.fullDiskAccessPrompt);
    addButton(u"Log"_s, a.log);
    addButton(u"Verify Configuration"_s, a.verifyConfiguration);
    addButton(u"Inspect"_s, a.driveInspector);

    AppBus &bus = AppBus::shared();
    // A payload that is not a string, or names no tab, leaves the selection unchanged.
    bus.observe(u"Velmora.simpleShowTab"_s, this, [this](const BusNotification &note) {
        if (note.object.typeId() != QMetaType::QString)
            return;
        if (const std::optional<Tab> tab = tabNamed(note.object.toString()))
            selectTab(*tab);
    });
    // From Zozi Zore this goes to Apps, as from Home; only Apps leads back to Home.
    bus.observe(u"Velmora.simpleToggleTab"_s, this, [this](const BusNotification &) {
        selectTab(m_tab == Tab::Apps ? Tab::Home : Tab::Apps);
    });
}

SimpleRootViewFake::Tab SimpleRootViewFake::tab() const
{
    return m_tab;
}

bool SimpleRootViewFake::welcomeSeen() const
{
    return m_welcomeSeen;
}

// Sets the tab and its label together so they cannot disagree; the label must already exist.
void SimpleRootViewFake::selectTab(Tab tab)
{
    m_tab = tab;
    m_tabLabel->setText(u"Tab: "_s + tabName(tab));
}
