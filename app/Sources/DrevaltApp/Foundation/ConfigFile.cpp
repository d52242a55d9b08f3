/*
 * Reads and rewrites a shell-style settings file line by line. value and save share readText,
 * which tells a missing file from one that cannot be read or decoded, and parseAssignment, which
 * recognises a single-value line. save checks every key and value first, then reads, changes the
 * lines it needs and hands the joined text to replaceText as its last step. firstNonPlainLine uses
 * a separate, stricter scanner: parseAssignment passes over what it does not understand, while the
 * scanner refuses it.
 */
#include "Foundation/ConfigFile.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

#include "Platform/AtomicFile.h"
#include "Foundation/ShellQuote.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;

namespace
{

using ReadOutcome = ConfigFile::ReadOutcome;

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrTab(text[start]))
        ++start;
    while (end > start && isBlankOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

bool isKeyCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isValidKey(QStringView key)
{
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), isKeyCharacter);
}

bool isBareValue(QStringView value)
{
    // True for an empty value too, since all_of finds nothing to refuse; writtenLine deals with
    // the empty value before it asks. 1.5 passes and is written bare, while a-b does not and goes
    // to shellQuote.
    return std::all_of(value.begin(), value.end(), [](QChar c) { return isKeyCharacter(c) || c == u'.'; });
}

bool isSkipped(QStringView line)
{
    return line.isEmpty() || line.startsWith(u'#');
}

} // namespace

QString message(ConfigFileError error)
{
    switch (error) {
    case ConfigFileError::InvalidKey:
        return u"A setting's name may hold only the letters A to Z and a to z, digits and underscores."_s;
    case ConfigFileError::InvalidValue:
        return u"A setting's value may not hold a NUL character."_s;
    case ConfigFileError::Unreadable:
        return u"The configuration file could not be read, so it was left unchanged."_s;
    case ConfigFileError::NotUtf8:
        return u"The configuration file is not UTF-8 text, so it was left unchanged."_s;
    case ConfigFileError::WriteFailed:
        return u"The new configuration could not be written; the configuration file was left unchanged."_s;
    case ConfigFileError::ReplaceFailed:
        return u"The configuration file could not be replaced; it was left unchanged."_s;
    }
    return {};
}

ConfigFile::ReadOutcome ConfigFile::readText(const QString &path, QString *text, struct stat *facts)
{
    const Result<QByteArray, FileError> read = StoreFileReader::read(path, StoreFileReader::kNoLimit, facts);
    // Only ENOENT counts as missing. A file that exists but fails to open must not look missing,
    // or save would build a new one over it.
    if (!read)
        return read.error().code == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    const QByteArray &bytes = read.value();
    // A leading byte-order mark is text of the file like any other.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *text = decoder.decode(bytes);
    return decoder.hasError() ? ReadOutcome::NotUtf8 : ReadOutcome::Read;
}

Result<void, ConfigFileError> ConfigFile::replaceText(
    const QString &path, const QByteArray &data, const struct stat *facts)
{
    AtomicFile::Options options;
    // Example: /etc/app.conf with process 4242 gives app.conf.tmp.4242. Without a slash
    // lastIndexOf returns -1 and mid(0) takes the whole path.
    options.temporaryName = path.mid(path.lastIndexOf(u'/') + 1) + u".tmp."_s + QString::number(::getpid());
    if (facts) {
        options.mode = facts->st_mode & 07777;
        options.owner = facts->st_uid;
        options.group = facts->st_gid;
    }
    const Result<void, FileError> written = AtomicFile::write(path, data, options);
    if (!written)
        return Result<void, ConfigFileError>::failure(
            written.error().duringReplace ? ConfigFileError::ReplaceFailed : ConfigFileError::WriteFailed);
    return {};
}

ConfigFile::ConfigFile(QString url)
    : m_url(std::move(url))
{
}

QString ConfigFile::url() const
{
    return m_url;
}

std::optional<std::pair<QString, QString>> ConfigFile::parseAssignment(QStringView line)
{
    if (line.startsWith(u"export "))
        line = line.sliced(7);
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    const QStringView key = trimmed(line.first(equals));
    const QStringView value = line.sliced(equals + 1);
    // An array has no single value. Refusing it here means value never returns its opening
    // parenthesis as text and save never overwrites its first line.
    if (value.startsWith(u'('))
        return std::nullopt;
    if (!isValidKey(key))
        return std::nullopt;
    return std::pair(key.toString(), shellWordValue(value));
}

// Consumes quoted, escaped and bare pieces in turn and joins them until an unquoted word end.
// 'it'\''s' # note yields it's: the quoted it, the escaped quote, the quoted s, then the blank
// stops the loop.
QString ConfigFile::shellWordValue(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && isBlankOrTab(text[at]))
        ++at;
    // After a blank a "#" opens a comment; right after the "=" it is part of the word.
    if (at > 0 && at < text.size() && text[at] == u'#')
        return {};
    static const QString kWordEnds = u" \t;&|<>"_s;
    QString word;
    while (at < text.size()) {
        const QChar c = text[at];
        if (kWordEnds.contains(c))
            break;
        if (c == u'\'') {
            const qsizetype close = text.indexOf(u'\'', at + 1);
            // A quote that never closes takes the rest of the text; at then becomes size + 1,
            // which still ends the loop.
            const qsizetype end = close < 0 ? text.size() : close;
            word += text.sliced(at + 1, end - at - 1);
            at = end + 1;
        } else if (c == u'"') {
            ++at;
            while (at < text.size() && text[at] != u'"') {
                // Inside double quotes a backslash escapes only these; before others it stays.
                if (text[at] == u'\\' && at + 1 < text.size() && u"$`\"\\"_s.contains(text[at + 1]))
                    ++at;
                word += text[at];
                ++at;
            }
            ++at;
        } else if (c == u'\\' && at + 1 < text.size()) {
            word += text[at + 1];
            at += 2;
        } else {
            word += c;
            ++at;
        }
    }
    return word;
}

QString ConfigFile::writtenLine(const QString &key, const QString &value)
{
    if (value.isEmpty())
        return key + u"=''"_s;
    if (isBareValue(value))
        return key + u'=' + value;
    QString oneLine = value;
    // The file is read line by line, so a value must stay on one: a line break turns into a space,
    // and \r\n into two. Such a value reads back changed.
    oneLine.replace(u'\n', u' ').replace(u'\r', u' ');
    return key + u'=' + shellQuote(oneLine);
}

std::optional<QString> ConfigFile::value(const QString &key) const
{
    QString text;
    struct stat facts {
    };
    if (readText(m_url, &text, &facts) != ReadOutcome::Read)
        return std::nullopt;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = trimmed(line);
        if (isSkipped(line))
            continue;
        const auto assignment = parseAssignment(line);
        if (assignment && assignment->first == key)
            return assignment->second;
    }
    return std::nullopt;
}

Result<void, ConfigFileError> ConfigFile::save(const std::map<QString, QString> &values) const
{
    using SaveResult = Result<void, ConfigFileError>;
    for (const auto &[key, value] : values) {
        // A key the reader cannot find would be shell text the service runs.
        if (!isValidKey(key))
            return SaveResult::failure(ConfigFileError::InvalidKey);
        if (value.contains(QChar(0)))
            return SaveResult::failure(ConfigFileError::InvalidValue);
    }

    QString text;
    struct stat facts {
    };
    const ReadOutcome read = readText(m_url, &text, &facts);
    // Only a missing file starts from nothing: rebuilding an unreadable one
    // from the new keys alone would lose every other setting.
    if (read == ReadOutcome::Unreadable)
        return SaveResult::failure(ConfigFileError::Unreadable);
    if (read == ReadOutcome::NotUtf8)
        return SaveResult::failure(ConfigFileError::NotUtf8);

    // Splitting and joining on the same character gives back the same text, so lines that are not
    // replaced keep their content. Empty text yields one empty line, which is why lines.last() is
    // valid below.
    QStringList lines = text.split(u'\n');
    // Holds the keys not yet placed. A key leaves it at its first match, so later lines that
    // assign it again stay as they are, and what remains after the loop is appended.
    std::map<QString, QString> pending = values;
    for (QString &line : lines) {
        if (pending.empty())
            break;
        const QStringView stripped = trimmed(line);
        if (isSkipped(stripped))
            continue;
        const auto assignment = parseAssignment(stripped);
        if (!assignment)
            continue;
        const auto found = pending.find(assignment->first);
        if (found == pending.end())
            continue;
        // stripped points into line and must not be used once line is replaced.
        line = writtenLine(found->first, found->second);
        pending.erase(found);
    }
    if (!pending.empty()) {
        // Puts a blank line before the marker however the file ends. X=1 with a final newline
        // already splits into X=1 and an empty line; without one the empty line is added, and both
        // come out the same.
        if (!lines.last().isEmpty())
            lines.append(QString());
        lines.append(QString::fromUtf16(kMarkerLine));
        for (const auto &[key, value] : pending)
            lines.append(writtenLine(key, value));
    }

    return replaceText(m_url, lines.join(u'\n').toUtf8(), read == ReadOutcome::Read ? &facts : nullptr);
}

namespace
{

// The characters left out matter: ~ * ? [ { and the backslash are absent, and the shell would
// expand or interpret them unquoted. A # is absent too, so a#b is refused outside quotes.
bool isBareWordCharacter(QChar c)
{
    static const QString kAllowed = u"_./:,@%+-="_s;
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || kAllowed.contains(c);
}

// Reads one shell word from `at`: single-quoted text, double-quoted text without anything
// the shell would expand or run, and bare literal characters. False for anything else.
bool readPlainWord(QStringView line, qsizetype &at)
{
    // Inside double quotes only these still expand or run something; ;&|<> are literal there
    // (the service's rule lines separate their fields with |).
    static const QString kNeverInDoubleQuotes = u"$`!"_s;
    const qsizetype start = at;
    while (at < line.size()) {
        const QChar c = line[at];
        if (c == u'\'') {
            const qsizetype close = line.indexOf(u'\'', at + 1);
            // In bash the quote would run on into the next lines, which this line-by-line check
            // would then read wrongly as unquoted text.
            if (close < 0)
                return false;
            at = close + 1;
        } else if (c == u'"') {
            ++at;
            for (;;) {
                if (at >= line.size())
                    return false;
                const QChar d = line[at];
                if (d == u'"')
                    break;
                if (kNeverInDoubleQuotes.contains(d))
                    return false;
                if (d == u'\\') {
                    if (at + 1 >= line.size() || (line[at + 1] != u'"' && line[at + 1] != u'\\'))
                        return false;
                    ++at;
                }
                ++at;
            }
            ++at;
        } else if (isBareWordCharacter(c)) {
            ++at;
        } else {
            break;
        }
    }
    // An empty word is accepted only at the end of the line or before a blank, as in KEY= with no
    // value. KEY=$HOME stops at once on $ and fails here; KEY=a$HOME returns true with at on the
    // $, so the caller must still check what follows the word.
    return at > start || at == line.size() || isBlankOrTab(line[at]);
}

void skipBlanks(QStringView line, qsizetype &at)
{
    while (at < line.size() && isBlankOrTab(line[at]))
        ++at;
}

// What may end a line after its value: nothing, or blanks and a comment.
bool isPlainRest(QStringView line, qsizetype at)
{
    const qsizetype before = at;
    skipBlanks(line, at);
    return at == line.size() || (line[at] == u'#' && (at > before || at == 0));
}

// Words of an array up to its closing parenthesis; `open` stays true while the array goes on
// past this line.
bool readArrayWords(QStringView line, qsizetype at, bool &open)
{
    for (;;) {
        const qsizetype before = at;
        skipBlanks(line, at);
        if (at == line.size())
            return true;
        if (line[at] == u')') {
            open = false;
            return isPlainRest(line, at + 1);
        }
        // at is 0 only on a continuation line, where a # in the first column opens a comment with
        // no blank before it.
        if (line[at] == u'#' && (at > before || at == 0))
            return true;
        const qsizetype wordStart = at;
        if (!readPlainWord(line, at) || at == wordStart)
            return false;
        if (at < line.size() && !isBlankOrTab(line[at]) && line[at] != u')')
            return false;
    }
}

bool isPlainAssignment(QStringView line, bool &arrayOpen)
{
    qsizetype at = 0;
    if (line.startsWith(u"export") && line.size() > 6 && isBlankOrTab(line[6])) {
        at = 6;
        skipBlanks(line, at);
    }
    const qsizetype keyStart = at;
    while (at < line.size() && isKeyCharacter(line[at]))
        ++at;
    // Order matters: the first test proves that line[keyStart] exists. A name that begins with a
    // digit is not an assignment to bash, which would run the line as a command.
    if (at == keyStart || line[keyStart].isDigit() || at >= line.size() || line[at] != u'=')
        return false;
    ++at;
    if (at < line.size() && line[at] == u'(') {
        arrayOpen = true;
        return readArrayWords(line, at + 1, arrayOpen);
    }
    if (!readPlainWord(line, at))
        return false;
    return isPlainRest(line, at);
}

} // namespace

std::optional<int> ConfigFile::firstNonPlainLine(QStringView text)
{
    bool arrayOpen = false;
    int number = 0;
    for (const QStringView raw : text.split(u'\n')) {
        ++number;
        const QStringView line = trimmed(raw.endsWith(u'\r') ? raw.chopped(1) : raw);
        if (arrayOpen) {
            if (!readArrayWords(line, 0, arrayOpen))
                return number;
            continue;
        }
        if (isSkipped(line))
            continue;
        if (!isPlainAssignment(line, arrayOpen))
            return number;
    }
    // An array never closed is reported at the last line: for A=( followed by one line x the
    // answer is 2.
    if (arrayOpen)
        return number;
    return std::nullopt;
}
