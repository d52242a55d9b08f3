#include "Foundation/FstabAuditor.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QThread>

#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// The blank-separated field of an fstab line at `index` (1: its mount point, 2: its type).
QByteArray auditorFstabField(const QByteArray &line, int index)
{
    qsizetype i = 0;
    for (int field = 0; field <= index; ++field) {
        while (i < line.size() && isBlankOrTab(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isBlankOrTab(line[i]))
            ++i;
        if (field == index)
            return line.mid(start, i - start);
    }
    return {};
}

// Whether a live line that mounts a drive path is one an earlier installation wrote. On a Mac
// every such line is: the drive marker keeps the mount point, and the line only keeps an
// encrypted drive from mounting at start-up. Here the user's own line is how the drive mounts
// at boot (and how it is mounted again): only the earlier generation's line, written for a Mac
// volume, counts.
bool writtenByAnEarlierInstallation(const QByteArray &line)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(line);
    return true;
#else
    const QByteArray type = auditorFstabField(line, 2);
    return FstabAuditor::legacyVolumeTypes().contains(QString::fromLatin1(type));
#endif
}

} // namespace

FstabAuditor &FstabAuditor::shared()
{
    static FstabAuditor instance;
    return instance;
}

FstabAuditor::FstabAuditor()
    : m_hasLegacyEntry(detectLegacyEntry())
{
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

bool FstabAuditor::hasLegacyEntry() const
{
    return m_hasLegacyEntry;
}

void FstabAuditor::setHasLegacyEntry(bool present)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, present] { setHasLegacyEntry(present); }, Qt::QueuedConnection);
        return;
    }
    if (m_hasLegacyEntry == present)
        return;
    m_hasLegacyEntry = present;
    emit hasLegacyEntryChanged(present);
}

QStringList FstabAuditor::legacyVolumeTypes()
{
    return { u"apfs"_s, u"hfs"_s };
}

bool FstabAuditor::detectLegacyEntry()
{
    return detectLegacyEntry(PlatformTools::fstabPath());
}

bool FstabAuditor::detectLegacyEntry(const QString &fstabPath)
{
    QFile file(fstabPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return false;

    QStringList drivePaths { QString::fromUtf16(kDefaultDrivePath) };
    if (const std::optional<QString> reported = reportedDrivePath())
        drivePaths.append(*reported);

    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray field = auditorFstabField(line, 1);
        if (!field.isEmpty() && drivePaths.contains(Platform::decodeMountField(field))
            && writtenByAnEarlierInstallation(line))
            return true;
    }
    return false;
}
