/*
 * Supplies fixed path lists for the platform: locations that show whether full-disk permission was
 * granted, and roots that removals must spare. In test builds one environment variable overrides
 * both the gate and the probe list, so the two stay in agreement.
 */
#include "Platform/ProtectedLocations.h"

using namespace Qt::StringLiterals;

namespace ProtectedLocations
{

namespace
{

#ifdef VELMORA_TEST_BUILD
constexpr char kTestProbes[] = "VELMORA_TEST_FDA_PROBES";
#endif

} // namespace

bool hasFullDiskAccessGate()
{
#ifdef VELMORA_TEST_BUILD
    // Tests for being set, not for having content: an empty variable still turns the gate on, with
    // no probes to open.
    if (qEnvironmentVariableIsSet(kTestProbes))
        return true;
#endif
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

QStringList fullDiskAccessProbes(const QString &home)
{
#ifdef VELMORA_TEST_BUILD
    if (qEnvironmentVariableIsSet(kTestProbes))
        return qEnvironmentVariable(kTestProbes).split(u':', Qt::SkipEmptyParts);
#endif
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

// The list names the folders themselves, not what lies below them; the macOS names stay in it on
// other platforms too.
QStringList neverRemovedRoots()
{
    return {
        u"/"_s,
        u"/System"_s,
        u"/usr"_s,
        u"/bin"_s,
        u"/sbin"_s,
        u"/etc"_s,
        u"/var"_s,
        u"/tmp"_s,
        u"/Library"_s,
        u"/Applications"_s,
        u"/Users"_s,
#ifndef Q_OS_MACOS
        u"/home"_s,
        u"/root"_s,
        u"/boot"_s,
        u"/dev"_s,
        u"/lib"_s,
        u"/lib64"_s,
        u"/proc"_s,
        u"/run"_s,
        u"/sys"_s,
#endif
    };
}

} // namespace ProtectedLocations
