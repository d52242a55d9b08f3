/*
 * Measures a folder by running du to its end and parsing the first field of what it prints. read
 * fills in the launch result and exit status separately from the size, so a caller can have a size
 * together with a failing status.
 */
#include "Foundation/DiskUsage.h"

#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"

using namespace Qt::StringLiterals;

DiskUsageReading DiskUsageReading::read(const QString &path)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Du);
    // After "--", a path that begins with "-" is a path, not an option.
    request.args = { u"-sk"_s, u"--"_s, path };
    request.env = { { u"LC_ALL"_s, u"C"_s } };
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished finished = ProcessEngine::shared().runToEnd(request);
    DiskUsageReading reading;
    reading.launched = finished.launched;
    reading.status = finished.status;
    if (finished.launched)
        reading.kilobytes = parseKilobytes(finished.output);
    return reading;
}

std::optional<qint64> DiskUsageReading::parseKilobytes(const QByteArray &output)
{
    if (!output.isValidUtf8())
        return std::nullopt;
    const QStringList pieces = QString::fromUtf8(output).split(u'\t', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QStringView first(pieces.first());
    while (!first.isEmpty() && (first.front() == u' ' || first.front() == u'\t'))
        first = first.mid(1);
    while (!first.isEmpty() && (first.back() == u' ' || first.back() == u'\t'))
        first.chop(1);
    bool ok = false;
    const qint64 value = first.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}
