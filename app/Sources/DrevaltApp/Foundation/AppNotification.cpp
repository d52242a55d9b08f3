/*
 * Turns raw numbers and texts into notification severities, sources and actions, and gives sources
 * their raw names and actions their button labels. The two name tables are read by enumerator
 * position, so an enum and its table must change together. A nudge's text goes through parse,
 * which picks an action by prefix or by exact name and falls back to the learning action. Entries
 * are compared and ranked by the functions at the end.
 */
#include "Foundation/AppNotification.h"

#include <array>

#include "Foundation/BlankTrim.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr std::array<const char *, 15> kSourceRaw { "ai",
    "collabConflict",
    "cleanup",
    "backgroundJob",
    "transfers",
    "ruzoda",
    "drive",
    "bigApps",
    "usageTrend",
    "storage",
    "fullDiskAccess",
    "paused",
    "system",
    "nudge",
    "learning" };

// Follows the order of NotifAction::Kind: OpenUrl is 1 and so reads "Learn more". A kind added
// without a title here would be read past the end.
constexpr std::array<const char *, 18> kActionTitles { "See what's new",
    "Learn more",
    "Open Transfers",
    "Manage accounts",
    "Review apps",
    "Find big files",
    "Browse drives",
    "See usage",
    "Open Ruzoda",
    "Review",
    "Review suggestions",
    "Open Settings",
    "Run Quillo",
    "See details",
    "Grant access",
    "Resume",
    "Restart & install",
    "Open Virir Ezov" };

} // namespace

// Accepts 0 to 3; -1 or 4 gives nothing instead of a value that matches no enumerator.
std::optional<NotifSeverity> notifSeverityFromRaw(int raw)
{
    if (raw < int(NotifSeverity::Success) || raw > int(NotifSeverity::Critical))
        return std::nullopt;
    return NotifSeverity(raw);
}

QString rawValue(NotifSource source)
{
    return QString::fromLatin1(kSourceRaw[size_t(source)]);
}

std::optional<NotifSource> notifSourceFromRaw(const QString &raw)
{
    for (size_t i = 0; i < kSourceRaw.size(); ++i) {
        if (raw == QLatin1String(kSourceRaw[i]))
            return NotifSource(i);
    }
    return std::nullopt;
}

NotifAction::NotifAction(Kind kind)
    : m_kind(kind)
{
}

NotifAction NotifAction::openLearning(std::optional<QString> id)
{
    NotifAction action(Kind::OpenLearning);
    action.m_learningId = std::move(id);
    return action;
}

NotifAction NotifAction::openUrl(const QUrl &url)
{
    NotifAction action(Kind::OpenUrl);
    action.m_url = url;
    return action;
}

// Names are matched case-sensitively after trimming, and the prefixes are tried before the plain
// names because they carry a value.
std::optional<NotifAction> NotifAction::parse(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString cta = text->trimmed();
    if (cta.isEmpty())
        return std::nullopt;
    const QString learning = u"openLearning:"_s;
    const QString web = u"openURL:"_s;
    if (cta.startsWith(learning)) {
        const QString id = trimBlanksAndTabs(QStringView(cta).mid(learning.size())).toString();
        // "openLearning: abc" gives the identifier "abc", and "openLearning:" alone gives the
        // action without one.
        return openLearning(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    }
    if (cta.startsWith(web)) {
        const QStringView rest = trimBlanksAndTabs(QStringView(cta).mid(web.size()));
        // The scheme as written: QUrl lower-cases it, and "HTTPS:" is no action's address.
        const QStringView scheme = rest.left(rest.indexOf(u':'));
        const QUrl url(rest.toString(), QUrl::StrictMode);
        // Without a colon, indexOf gives -1 and left(-1) returns the whole text, so a bare "https"
        // would pass the scheme test; the check for a colon rejects it.
        if (url.isValid() && rest.contains(u':') && (scheme == u"http"_s || scheme == u"https"_s))
            return openUrl(url);
        return openLearning();
    }
    static const std::pair<const char16_t *, Kind> kPlain[] = {
        { u"openApps", Kind::OpenApps },
        { u"openTier", Kind::OpenTier },
        { u"openTransfers", Kind::OpenTransfers },
        { u"openRuzoda", Kind::OpenRuzoda },
        { u"openCharts", Kind::OpenCharts },
        { u"openJobInsights", Kind::OpenJobInsights },
        { u"openSmartCare", Kind::OpenSmartCare },
    };
    // Only these seven names are understood. The name of another kind, such as "openSettings",
    // ends in the learning action.
    for (const auto &[name, kind] : kPlain) {
        if (cta == QStringView(name))
            return NotifAction(kind);
    }
    return openLearning();
}

NotifAction::Kind NotifAction::kind() const
{
    return m_kind;
}

const std::optional<QString> &NotifAction::learningId() const
{
    return m_learningId;
}

const QUrl &NotifAction::url() const
{
    return m_url;
}

QString NotifAction::title() const
{
    return QString::fromUtf8(kActionTitles[size_t(m_kind)]);
}

// Actions are compared with their values, so a different learning identifier or address counts as
// a change.
bool operator==(const AppNotification &a, const AppNotification &b)
{
    return a.id == b.id && a.severity == b.severity && a.title == b.title && a.body == b.body
        && a.needsAttention == b.needsAttention && a.action == b.action;
}

std::optional<NotifSeverity> highestSeverity(const QList<AppNotification> &entries)
{
    std::optional<NotifSeverity> highest;
    for (const AppNotification &entry : entries) {
        // Info, Critical, Warning gives Critical; the first entry is taken whatever its severity.
        if (!highest || entry.severity > *highest)
            highest = entry.severity;
    }
    return highest;
}
