#include "Platform/ProtectedLocations.h"

using namespace Qt::StringLiterals;

namespace ProtectedLocations
{

bool hasFullDiskAccessGate()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QStringList fullDiskAccessProbes(const QString &home)
{
#ifdef Q_OS_MACOS
    return {
        u"/Library/Application Support/com.apple.TCC/TCC.db"_s,
        home + u"/Library/Application Support/com.apple.TCC/TCC.db"_s,
        home + u"/Library/Cookies/Cookies.binarycookies"_s,
        home + u"/Library/Safari/History.db"_s,
        home + u"/Library/Mail/V10/MailData/Envelope Index"_s,
        home + u"/Library/Mail/V9/MailData/Envelope Index"_s,
        home + u"/Library/Mail/V8/MailData/Envelope Index"_s,
        home + u"/Library/Suggestions/snippets.db"_s,
        home + u"/Library/Calendars"_s,
        home + u"/Library/Reminders/Container_v1/Stores"_s,
    };
#else
    Q_UNUSED(home);
    return {};
#endif
}

} // namespace ProtectedLocations
