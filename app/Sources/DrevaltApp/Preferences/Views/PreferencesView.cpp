/*
 * Connects the tab sidebar to the panes and supplies each pane with the objects it works on. The
 * sidebar calls back into this view whenever it needs a pane, and the view builds it from its
 * stores and its settings model. Tab changes from outside come either as a bus message while the
 * view exists or through a process-wide slot that is emptied on the next show.
 */
#include "Preferences/Views/PreferencesView.h"

#include <QVBoxLayout>

#include "Foundation/LoginItem.h"
#include "CleanupRules/CleanupCoordinator.h"
#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkFeatureSwitches.h"
#include "Junk/JunkHotKeys.h"
#include "Platform/AppBus.h"
#include "Platform/UserNotifier.h"
#include "Platform/Workspace.h"
#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/AdvancedPane.h"
#include "Preferences/Views/InterfacePane.h"
#include "Preferences/Views/JunkPane.h"
#include "Preferences/Views/NotificationsPane.h"
#include "Preferences/Views/PermissionsPane.h"
#include "Preferences/Views/PreferencesSidebarView.h"
#include "Preferences/Views/QuietHoursPane.h"
#include "Preferences/Views/RulesPane.h"
#include "Preferences/Views/ShortcutsPane.h"
#include "Preferences/Views/UpdatesSupportPane.h"
#include "Relocation/BackupStore.h"
#include "Service/ServiceHealth.h"
#include "Service/Views/ServicesPane.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

// A function-local static is created on first use and shared by every view in the process, so a
// tab can be left here before any view exists.
std::optional<PreferencesTab> &pendingLandingSlot()
{
    static std::optional<PreferencesTab> tab;
    return tab;
}

} // namespace

PreferencesView::Stores PreferencesView::Stores::shared()
{
    // The values fill the struct's first six members by position, so reordering those members
    // means changing this list too. The remaining members keep their defaults.
    return { &GlobalHotKey::shared(), &JunkHotKeys::shared(), &FullDiskAccess::shared(), &UserNotifier::shared(),
        &ServiceHealth::shared(), RulesPane::Stores::shared() };
}

std::optional<PreferencesTab> PreferencesView::pendingLandingTab()
{
    return pendingLandingSlot();
}

void PreferencesView::setPendingLandingTab(std::optional<PreferencesTab> tab)
{
    pendingLandingSlot() = tab;
}

// The sidebar builds its first pane during its own construction, when m_sidebarView is still null.
// Stores and model are therefore set in the initialiser list, and makePane must not use the
// sidebar.
PreferencesView::PreferencesView(Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_model(new PreferencesModel({}, nullptr, this))
{
    setMinimumSize(kMinimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto &all = PreferencesTabs::all();
    m_sidebarView = new PreferencesSidebarView(std::vector<PreferencesTab>(all.begin(), all.end()), kInitialTab,
        [this](PreferencesTab tab, QWidget *parent) { return makePane(tab, parent); }, this);
    layout->addWidget(m_sidebarView);

    AppBus::shared().observe(u"Velmora.preferences.landOn"_s, this, [this](const BusNotification &note) {
        const QVariant value = note.userInfo.value(u"tab"_s);
        // A missing or non-string value is ignored, and so is a string that names no tab; the
        // current tab then stays.
        if (value.typeId() != QMetaType::QString)
            return;
        if (const std::optional<PreferencesTab> tab = PreferencesTabs::fromRawValue(value.toString()))
            setTab(*tab);
    });
}

PreferencesTab PreferencesView::tab() const
{
    return m_sidebarView->selection();
}

void PreferencesView::setTab(PreferencesTab tab)
{
    m_sidebarView->setSelection(tab);
}

PreferencesSidebarView *PreferencesView::sidebarView() const
{
    return m_sidebarView;
}

PreferencesModel *PreferencesView::model() const
{
    return m_model;
}

QSize PreferencesView::sizeHint() const
{
    return kIdealSize;
}

// Runs on each show event, including one from the window system. The settings load is called
// before the landing tab is applied, so a pane built for that tab comes after it.
void PreferencesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing watches the file: what another writer changed shows from here on.
    m_model->loadSettings();
    // The exchange empties the slot while reading it, so the next show does not jump to the same
    // tab again.
    if (const std::optional<PreferencesTab> tab = std::exchange(pendingLandingSlot(), std::nullopt))
        setTab(*tab);
}

// Called by the sidebar, which takes the pane into its detail area and deletes it on the next
// change. The health, hot key, access and notifier pointers are dereferenced directly and must be
// set before their tabs are opened; manifest and workspace fall back to the shared instances.
QWidget *PreferencesView::makePane(PreferencesTab tab, QWidget *parent) const
{
    switch (tab) {
    case PreferencesTab::Interface:
        return new InterfacePane(parent);
    case PreferencesTab::Services:
        return new ServicesPane(*m_stores.health, parent);
    case PreferencesTab::QuietHours:
        return new QuietHoursPane(*m_model, parent);
    case PreferencesTab::Rules:
        return new RulesPane(*m_model, m_stores.rules, parent);
    case PreferencesTab::Notifications:
        // The fetcher alone decides: if it is null, the whole set is replaced by the shared one,
        // including anything else set in it.
        return new NotificationsPane(*m_model,
            m_stores.notifications.fetcher ? m_stores.notifications : NotificationsPane::Stores::shared(), parent);
    case PreferencesTab::UpdatesSupport:
        return new UpdatesSupportPane(m_stores.manifest ? *m_stores.manifest : ManifestFetcherV2::shared(),
            m_stores.workspace ? *m_stores.workspace : Workspace::shared(), parent);
    case PreferencesTab::JunkYard:
        return new JunkPane(parent);
    case PreferencesTab::Shortcuts:
        return new ShortcutsPane(*m_stores.appsHotKey, *m_stores.junkHotKeys, parent);
    case PreferencesTab::Permissions:
        return new PermissionsPane(*m_stores.access, *m_stores.notifier, parent);
    case PreferencesTab::Advanced:
        return makeAdvancedPane(parent);
    }
    // Reached for a value outside the enum; the sidebar accepts null and leaves the detail area
    // empty.
    return nullptr;
}

QWidget *PreferencesView::makeAdvancedPane(QWidget *parent) const
{
    // The pane receives this object's address, so it is static and outlives each pane.
    static const JunkFeatureSwitches applicationSwitches;
    const Stores &s = m_stores;
    AdvancedPane::Services services;
    services.access = s.access ? s.access : &FullDiskAccess::shared();
    services.loginItem = s.loginItem ? s.loginItem : &LoginItem::shared();
    services.fstab = s.fstab ? s.fstab : &FstabAuditor::shared();
    services.backups = s.backups ? s.backups : &BackupStore::shared();
    services.appsHotKey = s.appsHotKey ? s.appsHotKey : &GlobalHotKey::shared();
    services.junkHotKeys = s.junkHotKeys ? s.junkHotKeys : &JunkHotKeys::shared();
    services.cleanup = s.cleanup ? s.cleanup : &CleanupCoordinator::shared();
    // Passed on even when null, which means there is no curtain to preview.
    services.curtain = s.curtain;
    services.junkSwitches = s.junkSwitches ? s.junkSwitches : &applicationSwitches;
    services.workspace = s.workspace ? s.workspace : &Workspace::shared();
    return new AdvancedPane(services, parent);
}
