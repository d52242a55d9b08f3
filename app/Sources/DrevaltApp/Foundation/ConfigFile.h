#pragma once

#include <map>
#include <optional>
#include <utility>

#include <QString>

#include "Platform/Result.h"

struct stat;

enum class ConfigFileError {
    InvalidKey,
    InvalidValue,
    Unreadable,
    NotUtf8,
    WriteFailed,
    ReplaceFailed,
};

QString message(ConfigFileError error);

// The storage service's configuration, ~/.velmora/velmora.conf: a bash file of
// assignments that the service sources. Settings are changed one by one without
// disturbing anything else in the file: comments, blank lines, arrays, lines we
// do not understand and their order all survive a save byte for byte.
// Nothing is cached; every call reads the file again.
class ConfigFile
{
public:
    // Opens the block of keys a save appended because the file lacked them.
    static constexpr const char16_t *kMarkerLine = u"# --- Set by the Preferences window ---";

    explicit ConfigFile(QString url);

    QString url() const;

    // The value of the first assignment of `key` (case-sensitive) as bash reads it: quotes
    // removed, '\'' and the escapes of double quotes undone, a "#" opening a comment only at
    // the start of a word, the value ending at the first blank outside quotes; nothing is
    // expanded. Nothing when no line has it or the file is missing, unreadable or not UTF-8.
    std::optional<QString> value(const QString &key) const;

    // Gives each key its value: a key's first assignment line is rewritten in
    // place, keys the file lacks are appended, sorted, under the marker line.
    // The file is replaced atomically and keeps its mode and owner (a new file
    // is 0600). On failure the file is unchanged. A missing file starts empty;
    // one that cannot be read or is not UTF-8 is never overwritten.
    Result<void, ConfigFileError> save(const std::map<QString, QString> &values) const;

    // The service sources this file, so a copy from elsewhere is taken only when every line
    // is blank, a comment or a plain assignment: an optional `export`, KEY=, and a quoted or
    // bare literal or an array of such words (which may span lines), with no expansion,
    // command or redirection in it (no $ or backtick outside single quotes, no ;&|<>
    // unquoted). The 1-based number of the first line that is not; none when all are.
    static std::optional<int> firstNonPlainLine(QStringView text);

    // Reading and replacing as every writer of this file must, shared with the RULES array's.
    enum class ReadOutcome { Read, Missing, Unreadable, NotUtf8 };
    // The whole file as UTF-8 text (a leading byte-order mark stays text of the file) and, when
    // read, its facts. A link, FIFO or folder in its place is unreadable.
    static ReadOutcome readText(const QString &path, QString *text, struct stat *facts);
    // Replaces the file atomically through "<name>.tmp.<pid>" beside it; with the facts of the
    // file it replaces, its mode and owner are kept, else the new file is 0600.
    static Result<void, ConfigFileError> replaceText(
        const QString &path, const QByteArray &data, const struct stat *facts);

private:
    // The first shell word of the text after "=", read as above (leading blanks skipped).
    static QString shellWordValue(QStringView text);
    // One line, already trimmed of blanks and tabs, as (key, value).
    static std::optional<std::pair<QString, QString>> parseAssignment(QStringView line);
    static QString writtenLine(const QString &key, const QString &value);

    QString m_url;
};
