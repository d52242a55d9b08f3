#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

// One line of the move log.
struct MoverLogLine {
    enum class Source { Rsync, RsyncError, Hashing, Cleanup, Phase, Enqueue, Command, Info };

    QUuid id;
    QDateTime date;
    std::optional<QUuid> jobID;
    Source source = Source::Info;
    QString text;

    bool operator==(const MoverLogLine &other) const = default;

    static QString rawValue(Source source);
    static std::optional<Source> sourceFromRaw(const QString &raw);
};

// The in-memory trace of the folder mover: the newest 2,000 lines, never written to disk.
// Changed on the main thread only; append() from another thread is posted there.
class MoverLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoverLog)

public:
    static constexpr qsizetype kMaxLines = 2000;

    static MoverLog &shared();
    explicit MoverLog(QObject *parent = nullptr);

    void append(MoverLogLine::Source source, const QString &text, const std::optional<QUuid> &jobID = std::nullopt);
    // Appends the lines in order with one time and one change signal: the log ends as a line
    // by line append would leave it. Main thread only.
    void appendBatch(const std::vector<std::pair<MoverLogLine::Source, QString>> &lines,
        const std::optional<QUuid> &jobID = std::nullopt);
    const std::deque<MoverLogLine> &lines() const;
    // The interface's Clear sets an empty list.
    void setLines(std::vector<MoverLogLine> lines);

    // "14:03:22.123 [phase   ] [1A2B3C4D] text": local time to the millisecond, the source
    // padded to eight, the job's first eight characters or eight hyphens.
    static QString formatLine(const MoverLogLine &line);

signals:
    void linesChanged();

private:
    // A deque: a copy prints a line per file, and dropping the oldest line must not move the
    // other 1,999 each time.
    std::deque<MoverLogLine> m_lines;
};
