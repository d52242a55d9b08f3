#pragma once

#include <optional>

#include <QString>

// One line of rsync's overall progress output (--info=progress2). The application
// relocation engine reads its own rsync runs with the same parser.
struct RsyncProgressInfo {
    qint64 bytesTransferred = 0;
    double fraction = 0; // capped at 1
    qint64 bytesPerSecond = 0;
    int etaSeconds = 0;
    std::optional<int> transferNumber;
    std::optional<int> toCheckRemaining;
    std::optional<int> toCheckTotal;

    bool operator==(const RsyncProgressInfo &other) const = default;
};

// Pure functions of one line of rsync output; any thread may call them.
namespace RsyncProgress
{

// None when the line is not a progress line.
std::optional<RsyncProgressInfo> parse(const QString &line);
// Whether a line that is not a progress line names a transferred file.
bool isFileLine(const QString &line);

} // namespace RsyncProgress
