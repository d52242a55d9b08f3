#pragma once

#include <optional>

#include <QString>

// What `rclone help flags` said about a program, remembered across processes in a small state
// file so a short command does not pay for asking again. An answer holds only for the program
// file it came from: the same path with the same size and modification time. The file is
// trusted only when it is our own regular file, private to us, of sane size and shape;
// anything else counts as no answer and is replaced by the next store. Off the main thread.
namespace RcloneFlagsCache
{

inline constexpr const char16_t *kFileName = u"rclone-flags.json";
// Programs remembered; the oldest answer goes first.
inline constexpr int kMostPrograms = 8;

// The program file an answer belongs to, as it is now (links followed).
struct Program {
    QString path;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const Program &) const = default;
};

// None when the program cannot be examined.
std::optional<Program> programOf(const QString &rclone);

// The remembered --partial-suffix answer for the program; none when the file holds none for
// it or cannot be trusted.
std::optional<bool> partialSuffix(const Program &program);

// Remembers the answer for the program; a failed write is only logged.
void storePartialSuffix(const Program &program, bool known);

} // namespace RcloneFlagsCache
