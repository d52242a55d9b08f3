#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "Drives/Drive.h"

struct ProcessResult;

// The service script's verdict on one volume. The four optional facts are absent when the
// answer leaves them out.
struct Assessment {
    QString verdict;
    std::optional<QString> filesystem;
    std::optional<QString> protocol;
    std::optional<QString> removable;
    std::optional<QString> location;
    QStringList reasons;
    QStringList warnings;

    friend bool operator==(const Assessment &, const Assessment &) = default;
};

// One speed test's result, speeds in whole MB/s.
struct Benchmark {
    qint64 size_mb = 0;
    qint64 write_mbps = 0;
    qint64 read_mbps = 0;
    qint64 min_read_mbps = 0;
    qint64 min_write_mbps = 0;
    qint64 warn_read_mbps = 0;
    qint64 warn_write_mbps = 0;
    QString verdict;
    QStringList notes;

    friend bool operator==(const Benchmark &, const Benchmark &) = default;
};

// Strict readers of the script's answers: the whole text must be one JSON value (nothing
// after it), every required key present and of its type, integers JSON integers; unknown
// keys are ignored. Any fault, in any element, gives nothing.
namespace DriveRecords
{

std::optional<QList<Drive>> decodeDrives(const QString &output);
std::optional<Assessment> decodeAssessment(const QString &output);
std::optional<Benchmark> decodeBenchmark(const QString &output);

// The same keys back, compact.
QByteArray encode(const Drive &drive);
QByteArray encode(const Assessment &assessment);
QByteArray encode(const Benchmark &benchmark);

// list-drives counts only when it exited 0.
std::optional<QList<Drive>> acceptListing(const ProcessResult &result);
// assess counts when it exited 0 or printed something: a "block" comes with exit 1.
std::optional<Assessment> acceptAssessment(const ProcessResult &result);
// benchmark: only the printed text counts, whatever the exit status.
std::optional<Benchmark> acceptBenchmark(const ProcessResult &result);

} // namespace DriveRecords
