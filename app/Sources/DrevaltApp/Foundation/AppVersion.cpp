/*
 * Builds the application's version texts from string entries of its Info.plist, which is read anew
 * for each lookup, so displayVersion reads it twice.
 */
#include "Foundation/AppVersion.h"

#include <QVariant>

#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kDevPlaceholder = "dev"_L1;

} // namespace

namespace AppVersion
{

std::optional<QString> infoDictionaryString(const QString &key)
{
    const Result<QVariant, PropertyListError> plist = PropertyList::readFile(PlatformPaths::infoPlistPath());
    if (!plist || plist.value().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant value = plist.value().toMap().value(key);
    // A number under the key is not converted: it yields nothing, and the version texts then fall
    // back to "dev".
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString currentAppVersion()
{
    return infoDictionaryString(u"CFBundleShortVersionString"_s).value_or(kDevPlaceholder);
}

QString currentBuildNumber()
{
    return infoDictionaryString(u"CFBundleVersion"_s).value_or(kDevPlaceholder);
}

QString displayVersion()
{
    const QString version = currentAppVersion();
    const QString build = currentBuildNumber();
    // Version 1.4 with build 210 gives "Velmora 1.4 (build 210)"; when both are missing the result
    // is "Velmora dev".
    if (version == build)
        return u"Velmora "_s + version;
    return u"Velmora %1 (build %2)"_s.arg(version, build);
}

} // namespace AppVersion
