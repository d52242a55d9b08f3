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

// The second blank-separated field of an fstab line: its mount point.
QByteArray mountPointField(const QByteArray &line)
{
    qsizetype i = 0;
    for (int field = 0; field < 2; ++field) {
        while (i < line.size() && isBlankOrTab(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !isBlankOrTab(line[i]))
            ++i;
        if (field == 1)
            return line.mid(start, i - start);
    }
    return {};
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
        const QByteArray field = mountPointField(line);
        if (!field.isEmpty() && drivePaths.contains(Platform::decodeMountField(field)))
            return true;
    }
    return false;
}
