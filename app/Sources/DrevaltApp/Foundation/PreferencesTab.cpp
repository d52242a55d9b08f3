#include "Foundation/PreferencesTab.h"

using namespace Qt::StringLiterals;

namespace
{

struct PreferencesTabRow {
    PreferencesTab tab;
    const char16_t *title;
    const char16_t *symbol;
};

constexpr PreferencesTabRow kPreferencesTabRows[] = {
    { PreferencesTab::Interface, u"Interface", u"square.grid.2x2" },
    { PreferencesTab::Services, u"Services", u"checklist" },
    { PreferencesTab::QuietHours, u"Quiet Hours", u"moon.zzz" },
    { PreferencesTab::Rules, u"Rules", u"slider.horizontal.3" },
    { PreferencesTab::Notifications, u"Notifications", u"bell" },
    { PreferencesTab::UpdatesSupport, u"Updates & Support", u"arrow.down.circle" },
    { PreferencesTab::JunkYard, u"Zozi Zore", u"tray.full" },
    { PreferencesTab::Shortcuts, u"Shortcuts", u"keyboard" },
    { PreferencesTab::Permissions, u"Permissions", u"lock.shield" },
    { PreferencesTab::Advanced, u"Advanced", u"gearshape.2" },
};

const PreferencesTabRow &preferencesTabRowOf(PreferencesTab tab)
{
    return kPreferencesTabRows[std::size_t(tab)];
}

} // namespace

namespace PreferencesTabs
{

const std::array<PreferencesTab, 10> &all()
{
    static const std::array<PreferencesTab, 10> tabs = [] {
        std::array<PreferencesTab, 10> list {};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = kPreferencesTabRows[i].tab;
        return list;
    }();
    return tabs;
}

QString rawValue(PreferencesTab tab)
{
    return QString::fromUtf16(preferencesTabRowOf(tab).title);
}

QString symbol(PreferencesTab tab)
{
    return QString::fromUtf16(preferencesTabRowOf(tab).symbol);
}

std::optional<PreferencesTab> fromRawValue(const QString &text)
{
    for (const PreferencesTabRow &row : kPreferencesTabRows) {
        if (text == QString::fromUtf16(row.title))
            return row.tab;
    }
    return std::nullopt;
}

} // namespace PreferencesTabs
