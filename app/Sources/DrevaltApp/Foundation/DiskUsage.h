#pragma once

#include <optional>

#include <QString>

// One run of `du -sk -- <path>` (C locale, standard error discarded), to its end with no time
// limit. Blocks the calling thread: never the main thread.
struct DiskUsageReading {
    bool launched = false;
    int status = -1;
    // The total du printed, whatever its exit status (an unreadable sub-folder makes it exit 1
    // and still print the total); none when the output does not parse.
    std::optional<qint64> kilobytes;

    static DiskUsageReading read(const QString &path);
    // The first tab-separated field of du's output as a non-negative decimal count.
    static std::optional<qint64> parseKilobytes(const QByteArray &output);
};
