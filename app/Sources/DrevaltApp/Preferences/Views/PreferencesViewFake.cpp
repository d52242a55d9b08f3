/*
 * Shows a tab name in a label and changes it on a bus message or, when shown, from a process-wide
 * pending slot. Tab names are plain strings and are not checked against a list.
 */
#include "Preferences/Views/PreferencesViewFake.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

namespace
{

std::optional<QString> &pendingSlot()
{
    static std::optional<QString> tab;
    return tab;
}

} // namespace

void PreferencesViewFake::setPendingTab(const std::optional<QString> &tab)
{
    pendingSlot() = tab;
}

std::optional<QString> PreferencesViewFake::pendingTab()
{
    return pendingSlot();
}

PreferencesViewFake::PreferencesViewFake(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    selectTab(QString::fromUtf16(kInitialTab));
    AppBus::shared().observe(u"Velmora.preferences.landOn"_s, this, [this](const BusNotification &note) {
        const QVariant tab = note.userInfo.value(u"tab"_s);
        // Other value types are ignored and leave the current tab as it is.
        if (tab.typeId() == QMetaType::QString)
            selectTab(tab.toString());
    });
    NeighbourCallLog::record(u"PreferencesView()"_s);
}

QString PreferencesViewFake::currentTab() const
{
    return m_tab;
}

void PreferencesViewFake::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reading and clearing happen in one step, so a pending tab is used for one showing.
    if (const std::optional<QString> tab = std::exchange(pendingSlot(), std::nullopt))
        selectTab(*tab);
}

void PreferencesViewFake::selectTab(const QString &tab)
{
    m_tab = tab;
    // Selecting "Rules" makes the label read "Settings: Rules".
    m_label->setText(u"Settings: "_s + tab);
}
