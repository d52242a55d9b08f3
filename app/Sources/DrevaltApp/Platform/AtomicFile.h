#pragma once

#include <optional>
#include <sys/types.h>

#include <QByteArray>
#include <QString>

#include "Platform/Result.h"
#include "Platform/UniqueFd.h"

#include <functional>

// A failed file-system call, by its errno.
struct FileError {
    int code = 0;
    // Set when the data was written and only the final rename failed.
    bool duringReplace = false;
    QString description() const;
};

// Whole-file writes that a reader sees either before or after, never half done:
// the bytes go to a temporary file in the same folder, are synced, and the
// temporary file is renamed over the target.
class AtomicFile
{
public:
    struct Options {
        mode_t mode = 0600;
        // Name of the temporary file inside the target's folder; empty picks a
        // fresh hidden name.
        QString temporaryName;
        std::optional<uid_t> owner;
        std::optional<gid_t> group;
    };

    static Result<void, FileError> write(const QString &path, const QByteArray &data, const Options &options);

    // Writes all of `data` to the open file, resuming after interruptions and short writes;
    // false (errno set) when a write fails.
    static bool writeAll(int fd, const QByteArray &data);
    static Result<void, FileError> write(const QString &path, const QByteArray &data);

    // The same, for `name` inside the folder open as `folder`; nothing is
    // looked up by path outside that folder.
    static Result<void, FileError> writeAt(
        int folder, const QString &name, const QByteArray &data, const Options &options);

    // Opens the folder `relative` below the open folder `base`, one component
    // at a time and never through a link, creating missing ones with `mode`
    // when `create` is set.
    static Result<UniqueFd, FileError> openFolderAt(int base, const QString &relative, bool create, mode_t mode = 0700);

    // Creates the folder at `path` and its missing parents with `mode`: below the deepest
    // folder that already exists (reached as the user's links lead), one component at a
    // time and never through a link. Existing folders keep their mode.
    static Result<void, FileError> createFolders(const QString &path, mode_t mode = 0700);

    // Moves a file that could not be read out of the way, for a fresh one to take its place:
    // renamed to "<name>.unreadable-<UTC stamp>" (then "-2", "-3", … within one second),
    // never over an earlier one, and made 0600. A link there is moved as the link, its target
    // left as it is. Returns the new path; none when there is no file or link at `path`.
    // With `SetAside::AnyEntry` whatever stands there moves (a FIFO or folder a reader would
    // block on or choke on), not only files and links.
    enum class SetAside { FilesAndLinks, AnyEntry };
    static Result<std::optional<QString>, FileError> setAsideUnreadable(
        const QString &path, SetAside what = SetAside::FilesAndLinks);

    // Test builds only: called with the target name after the data is synced,
    // right before the rename.
    static void setBeforeRenameHook(std::function<void(const QString &name)> hook);
};
