/*
 * Keeps a capped list of log lines in memory and announces changes through linesChanged. append
 * posts itself to the log's own thread when called from another, while the other members touch the
 * deque directly and so belong on that thread. One table translates between a source and its text
 * in both directions, and formatLine prints from it too.
 */
#include "Relocation/MoverLog.h"

#include <algorithm>

#include <QCoreApplication>
#include <QThread>

#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;

namespace
{

// Each text must stay unique, or sourceFromRaw would return the first match, and at most eight
// characters long, or formatLine's columns would shift.
constexpr std::pair<MoverLogLine::Source, const char16_t *> kSources[] = {
    { MoverLogLine::Source::Rsync, u"rsync" },
    { MoverLogLine::Source::RsyncError, u"rsync!" },
    { MoverLogLine::Source::Hashing, u"hashing" },
    { MoverLogLine::Source::Cleanup, u"cleanup" },
    { MoverLogLine::Source::Phase, u"phase" },
    { MoverLogLine::Source::Enqueue, u"enqueue" },
    { MoverLogLine::Source::Command, u"command" },
    { MoverLogLine::Source::Info, u"info" },
};

} // namespace

QString MoverLogLine::rawValue(Source source)
{
    for (const auto &[s, text] : kSources) {
        if (s == source)
            return QString::fromUtf16(text);
    }
    return {};
}

std::optional<MoverLogLine::Source> MoverLogLine::sourceFromRaw(const QString &raw)
{
    for (const auto &[s, text] : kSources) {
        if (raw == QStringView(text))
            return s;
    }
    return std::nullopt;
}

MoverLog &MoverLog::shared()
{
    // Created on the first call and owned by the thread that makes it. append compares against
    // that thread, so the first call belongs on the main thread.
    static MoverLog log;
    return log;
}

MoverLog::MoverLog(QObject *parent)
    : QObject(parent)
{
}

void MoverLog::append(MoverLogLine::Source source, const QString &text, const std::optional<QUuid> &jobID)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, source, text, jobID] { append(source, text, jobID); }, Qt::QueuedConnection);
        return;
    }
    m_lines.push_back({ QUuid::createUuid(), now, jobID, source, text });
    emit linesChanged();
    if (static_cast<qsizetype>(m_lines.size()) > kMaxLines) {
        // A loop, because setLines does not trim and may have left the deque more than one line
        // over the cap.
        while (static_cast<qsizetype>(m_lines.size()) > kMaxLines)
            m_lines.pop_front();
        emit linesChanged();
    }
}

void MoverLog::appendBatch(
    const std::vector<std::pair<MoverLogLine::Source, QString>> &lines, const std::optional<QUuid> &jobID)
{
    if (lines.empty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Lines that the cap would drop at once are never made.
    const std::size_t keep = std::min(lines.size(), static_cast<std::size_t>(kMaxLines));
    // Starts at the newest lines that fit: of 2,500 lines, keep is 2,000 and the loop begins at
    // index 500.
    for (std::size_t i = lines.size() - keep; i < lines.size(); ++i)
        m_lines.push_back({ QUuid::createUuid(), now, jobID, lines[i].first, lines[i].second });
    while (static_cast<qsizetype>(m_lines.size()) > kMaxLines)
        m_lines.pop_front();
    emit linesChanged();
}

const std::deque<MoverLogLine> &MoverLog::lines() const
{
    return m_lines;
}

void MoverLog::setLines(std::vector<MoverLogLine> lines)
{
    m_lines.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    emit linesChanged();
}

QString MoverLog::formatLine(const MoverLogLine &line)
{
    const QString tag = line.jobID ? u'[' + uuidText(*line.jobID).left(8) + u']' : u"[--------]"_s;
    return line.date.toLocalTime().toString(u"HH:mm:ss.zzz"_s) + u" ["_s
        + MoverLogLine::rawValue(line.source).leftJustified(8, u' ') + u"] "_s + tag + u' ' + line.text;
}
