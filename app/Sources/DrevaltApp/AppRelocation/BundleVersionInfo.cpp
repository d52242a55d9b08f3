#include "AppRelocation/BundleVersionInfo.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

#include "Foundation/StoreFileReader.h"
#include "Platform/DateTimeFormatter.h"
#include "Platform/PropertyList.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kMaximumInfoPlist = 1 << 20;

std::optional<QString> stringValue(const QVariantMap &info, const QString &key)
{
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

BundleVersionInfo BundleVersionInfo::read(const QString &bundlePath)
{
    BundleVersionInfo info;
    // Read with the size limit, not after a look at the size: a list that grows meanwhile stays
    // bounded, and a FIFO in its place never hangs the reader.
    Result<QByteArray, FileError> bytes =
        StoreFileReader::read(bundlePath + u"/Contents/Info.plist"_s, kMaximumInfoPlist);
    if (!bytes || bytes.value().isEmpty())
        return info;
    const auto parsed = PropertyList::parse(bytes.value());
    if (!parsed || parsed.value().typeId() != QMetaType::QVariantMap)
        return info;
    const QVariantMap plist = parsed.value().toMap();
    info.version = stringValue(plist, u"CFBundleShortVersionString"_s);
    info.build = stringValue(plist, u"CFBundleVersion"_s);
    if (const std::optional<QString> executable = stringValue(plist, u"CFBundleExecutable"_s)) {
        struct stat executableFacts {
        };
        const QByteArray path = QFile::encodeName(bundlePath + u"/Contents/MacOS/"_s + *executable);
        if (::stat(path.constData(), &executableFacts) == 0)
            info.executableModifiedAt = QDateTime::fromMSecsSinceEpoch(
                qint64(executableFacts.st_mtim.tv_sec) * 1000 + executableFacts.st_mtim.tv_nsec / 1000000, Qt::UTC);
    }
    return info;
}

QString BundleVersionInfo::summary(const QLocale &locale) const
{
    QStringList parts;
    if (version) {
        parts << u"v"_s + *version;
        if (build && *build != *version)
            parts << u"("_s + *build + u")"_s;
    } else if (build) {
        parts << u"("_s + *build + u")"_s;
    }
    if (parts.isEmpty() && executableModifiedAt) {
        const DateTimeFormatter formatter { DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short };
        parts << u"mtime "_s + formatter.string(*executableModifiedAt, locale);
    }
    return parts.isEmpty() ? u"unknown version"_s : parts.join(u' ');
}
