/*
 * Reads the RULES array of a shell configuration file into rows and writes it back, leaving the
 * lines around it alone. layoutOf splits the text into the manual part and a marked region for
 * automatic rules; load parses both into rows and remembers which word gave which manual row. Both
 * writers reread the file first, so edits made by others since the load survive: writeAutoRules
 * replaces only the region, save only the manual rules. assembled then puts the lines together
 * again and replaceFile stores them.
 */
#include "CleanupRules/RulesArray.h"

#include <algorithm>
#include <sys/stat.h>

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "CleanupRules/CleanupDiscovery.h"
#include "Foundation/ConfigFile.h"
#include "Foundation/ShellQuote.h"

using namespace Qt::StringLiterals;

namespace
{

// Must begin the line once blanks are trimmed; a line with anything else in front of it does not
// open the array.
constexpr QStringView kOpening = u"RULES=(";

bool isTrimmedAway(QChar c)
{
    // Tabs are control characters in Unicode, not space separators, so they need a test of their
    // own.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedAway(text[start]))
        ++start;
    while (end > start && isTrimmedAway(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

bool isComment(QStringView trimmedText)
{
    // Blank lines count as comments too: they hold no rule and are carried over as they are.
    return trimmedText.isEmpty() || trimmedText.startsWith(u'#');
}

bool isShellNameStart(QChar c)
{
    return c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isShellNameCharacter(QChar c)
{
    return isShellNameStart(c) || (c >= u'0' && c <= u'9');
}

// A literal stretch as one single-quoted word piece; line breaks become blanks, since one
// array element is one line.
QString literal(QString text)
{
    // No piece at all, so joining pieces leaves no stray pair of quotes; shellQuoteRule deals with
    // a rule that is empty as a whole.
    if (text.isEmpty())
        return {};
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return shellQuote(text);
}

// Where the array stands in the file's lines.
struct Layout {
    // A final line feed gives an empty last entry, so joining the lines with feeds restores the
    // text exactly.
    QStringList lines;
    // The opening and closing lines; one line for the form "RULES=(…)". -1: no array.
    qsizetype open = -1;
    // Stays -1 for an array that never closes.
    qsizetype close = -1;
    bool oneLine = false;
    // The array or its region runs to the end of the file.
    bool unclosed = false;
    // Text on the opening line after "RULES=(" (before the closing ")" of a one-line array),
    // trimmed; the writers put it on a line of its own.
    QString openingContent;
    // Text after the closing ")", trimmed, kept on the closing line (a comment, mostly).
    QString closingRest;
    // Content lines outside the region, by index.
    QList<qsizetype> manualLines;
    bool hasRegion = false;
    QStringList regionBody;
};

// Goes through the lines once: outside the array, inside it, or inside the region. Only the first
// array counts, as the function returns at its closing line. Without any array, open stays -1 and
// unclosed stays false, which the writers take as leave to append one.
Layout layoutOf(const QString &text)
{
    Layout layout;
    layout.lines = text.split(u'\n');
    bool inArray = false;
    bool inRegion = false;
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        const QString &line = layout.lines[i];
        const QStringView t = trimmed(line);
        if (!inArray) {
            if (!t.startsWith(kOpening))
                continue;
            layout.open = i;
            const QStringView rest = t.sliced(kOpening.size());
            const qsizetype closing = rest.lastIndexOf(u')');
            if (closing >= 0) {
                // Up to the last ")": a folder name like "Photos (old)" in a rule stays whole.
                layout.oneLine = true;
                layout.close = i;
                layout.openingContent = trimmed(rest.first(closing)).toString();
                layout.closingRest = trimmed(rest.sliced(closing + 1)).toString();
                return layout;
            }
            layout.openingContent = trimmed(rest).toString();
            inArray = true;
            continue;
        }
        // Inside the region a line starting with ")" belongs to the body. A region without its
        // closing marker therefore runs to the end of the file and leaves the layout unclosed.
        if (!inRegion && t.startsWith(u')')) {
            layout.close = i;
            layout.closingRest = trimmed(t.sliced(1)).toString();
            return layout;
        }
        // The marker lines go into neither list; assembled writes them anew. Should the array hold
        // several regions, their bodies are gathered into one.
        if (t == QStringView(RulesArray::kRegionOpening)) {
            layout.hasRegion = true;
            inRegion = true;
        } else if (t == QStringView(RulesArray::kRegionClosing)) {
            inRegion = false;
        } else if (inRegion) {
            layout.regionBody << line;
        } else {
            layout.manualLines << i;
        }
    }
    layout.unclosed = inArray;
    return layout;
}

// The manual part's lines in order: the opening line's content first, when there is any.
struct ContentLine {
    QString text;
    // A line of the file, written back as it is; else text of the opening line, written on a
    // line of its own.
    bool inFile = true;

    QString written() const
    {
        return inFile ? text : u"  "_s + text;
    }
};

QList<ContentLine> manualContent(const Layout &layout)
{
    QList<ContentLine> content;
    if (!layout.openingContent.isEmpty())
        content << ContentLine { layout.openingContent, false };
    for (const qsizetype i : layout.manualLines)
        content << ContentLine { layout.lines[i], true };
    return content;
}

// The file's lines with the array's content and region replaced.
QStringList assembled(const Layout &layout, const QStringList &content, const std::optional<QStringList> &region)
{
    // The opening line is written bare. Text that followed it has become the first line of the
    // content, through manualContent.
    QStringList array { kOpening.toString() };
    array << content;
    // The region always comes after the manual content, even if the file had it elsewhere. An
    // empty body still writes both markers; only an absent region writes none.
    if (region)
        array << QString::fromUtf16(RulesArray::kRegionOpening) << *region
              << QString::fromUtf16(RulesArray::kRegionClosing);
    array << (layout.closingRest.isEmpty() ? u")"_s : u") "_s + layout.closingRest);
    if (layout.open < 0) {
        QStringList lines = layout.lines;
        // Splitting "A=1\n" gives "A=1" and an empty entry. That entry is taken off, a blank line
        // and the array follow, and it is put back, giving "A=1\n\nRULES=(\n)\n". An empty file
        // gives one empty entry, which is dropped so that the array starts on the first line.
        const bool finalLineFeed = lines.size() > 1 && lines.last().isEmpty();
        if (finalLineFeed)
            lines.removeLast();
        if (lines == QStringList { QString() })
            lines.clear();
        else
            lines << QString();
        lines << array;
        if (finalLineFeed)
            lines << QString();
        return lines;
    }
    QStringList lines = layout.lines.mid(0, layout.open);
    lines << array << layout.lines.mid(layout.close + 1);
    return lines;
}

bool startsWithHomeReference(QStringView source)
{
    // Accepts "$HOME" and "$HOME/x" but not "$HOMEDIR", which names another variable.
    return source.startsWith(u"$HOME") && (source.size() == 5 || source[5] == u'/');
}

bool isWritable(const RuleRow &row)
{
    for (const QString *column : { &row.action, &row.source, &row.dest, &row.extras }) {
        // A bar would shift the later columns when the rule is read back, and a shell word cannot
        // hold a NUL. The age is a number and needs no check.
        if (column->contains(QChar(0)) || column->contains(u'|'))
            return false;
    }
    return true;
}

QString ruleString(const RuleRow &row, const QString &home)
{
    // The counterpart of parseRule, with the same column order. All four bars are written even
    // when dest or extras is empty, so the positions hold.
    return row.action + u" | "_s + CleanupDiscovery::withHomeReference(row.source, home) + u" | "_s + row.dest
        + u" | "_s + QString::number(row.ageDays) + u" | "_s + row.extras;
}

// A region rule as one shell word: only a leading "$HOME" of the source stays a reference,
// in double quotes; every other "$" is literal, as folder names on disk may hold one.
QString regionWord(const RuleRow &row, const QString &home)
{
    const QString source = CleanupDiscovery::withHomeReference(row.source, home);
    const QString before = row.action + u" | "_s;
    const QString after = u" | "_s + row.dest + u" | "_s + QString::number(row.ageDays) + u" | "_s + row.extras;
    // For the source "$HOME/Downloads" and the action "delete_old" the word starts as 'delete_old
    // | '"$HOME"'/Downloads | …'. The pieces touch, so the shell joins them into one word; mid(5)
    // skips the five characters of "$HOME".
    if (startsWithHomeReference(source))
        return literal(before) + u"\"$HOME\""_s + literal(source.mid(5) + after);
    return literal(before + source + after);
}

} // namespace

QString message(RulesArrayError error)
{
    switch (error) {
    case RulesArrayError::CouldntReadConfig:
        return u"Couldn't read config"_s;
    case RulesArrayError::InvalidRule:
        return u"A rule may not hold a NUL character or a vertical bar inside a column."_s;
    case RulesArrayError::WriteFailed:
        // The file errors use the texts of ConfigFileError, so the same failure reads the same
        // here.
        return message(ConfigFileError::WriteFailed);
    case RulesArrayError::ReplaceFailed:
        return message(ConfigFileError::ReplaceFailed);
    }
    return {};
}

RulesArray::RulesArray(QString configURL, QString home, QObject *parent)
    : QObject(parent)
    , m_configURL(std::move(configURL))
    , m_home(std::move(home))
{
}

QString RulesArray::configURL() const
{
    return m_configURL;
}

QString RulesArray::home() const
{
    // Looked up at each call when no home was given, so a change of HOME takes effect at the next
    // load or save. QDir::homePath() serves only when HOME is not set.
    return m_home.isEmpty() ? qEnvironmentVariable("HOME", QDir::homePath()) : m_home;
}

const QList<RuleRow> &RulesArray::rows() const
{
    return m_rows;
}

void RulesArray::setRows(QList<RuleRow> rows)
{
    // Changes memory only; the file follows at the next save().
    m_rows = std::move(rows);
    emit rowsChanged();
}

const QList<RuleRow> &RulesArray::autoRows() const
{
    return m_autoRows;
}

void RulesArray::setAutoRows(QList<RuleRow> rows)
{
    m_autoRows = std::move(rows);
    emit autoRowsChanged();
}

const std::optional<QString> &RulesArray::lastError() const
{
    return m_lastError;
}

void RulesArray::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

const QStringList &RulesArray::autoRegionBodyRaw() const
{
    return m_autoRegionBodyRaw;
}

bool RulesArray::hasAutoRegion() const
{
    return m_hasAutoRegion;
}

// Splits a line into words roughly as a shell would, but expands nothing: "$HOME" stays as text
// for parseRule. Adjacent pieces join, so 'a | '"$HOME"'/b' is the single word a | $HOME/b. A
// backslash inside quotes is an ordinary character.
QStringList RulesArray::splitShellWords(QStringView line)
{
    QStringList words;
    QString word;
    // Tells an empty quoted word, which counts, from no word at all, which repeated blanks would
    // otherwise produce.
    bool started = false;
    bool lastWasBlank = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        lastWasBlank = c == u' ' || c == u'\t';
        if (lastWasBlank) {
            if (started)
                words << word;
            word.clear();
            started = false;
        } else if (c == u'\'' || c == u'"') {
            started = true;
            const qsizetype close = line.indexOf(c, i + 1);
            // A quote that is never closed takes the rest of the line.
            const qsizetype end = close < 0 ? line.size() : close;
            word += line.sliced(i + 1, end - i - 1);
            i = end;
        } else if (c == u'\\') {
            started = true;
            if (i + 1 < line.size())
                word += line[++i];
        } else {
            started = true;
            word += c;
        }
    }
    if (!lastWasBlank && started)
        words << word;
    return words;
}

std::optional<RuleRow> RulesArray::parseRule(QStringView rule, const QString &home)
{
    const QList<QStringView> columns = rule.split(u'|');
    // The fifth column may be missing and is then empty; fewer than four columns are no rule. This
    // also separates rules from other words in the array.
    if (columns.size() < 4)
        return std::nullopt;
    static const QRegularExpression kDecimal(u"\\A[+-]?[0-9]+\\z"_s);
    const QString age = trimmed(columns[3]).toString();
    bool ok = false;
    // The pattern admits digits with an optional sign: "30" gives 30 and "12abc" gives 0. A number
    // too large for 64 bits passes the pattern but fails the conversion, and gives 0 as well.
    const qint64 days = kDecimal.match(age).hasMatch() ? age.toLongLong(&ok, 10) : 0;
    QString source = trimmed(columns[1]).toString();
    source.replace(u"$HOME"_s, home);
    return RuleRow { QUuid::createUuid(),
        trimmed(columns[0]).toString(),
        source,
        trimmed(columns[2]).toString(),
        ok ? days : 0,
        columns.size() >= 5 ? trimmed(columns[4]).toString() : QString() };
}

// Quotes a rule as one shell word in which variable references still expand. Literal text collects
// in pending and is flushed in single quotes before each reference, so delete_old | $HOME/a b
// becomes 'delete_old | '"$HOME"'/a b'. A "$" with no name after it, as in "$5", stays literal.
QString RulesArray::shellQuoteRule(const QString &rule)
{
    QString text = rule;
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    QString out;
    QString pending;
    const auto flush = [&] {
        out += literal(pending);
        pending.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'$' && i + 1 < text.size() && isShellNameStart(text[i + 1])) {
            qsizetype end = i + 1;
            while (end < text.size() && isShellNameCharacter(text[end]))
                ++end;
            flush();
            // In double quotes: expanded, never split at blanks or globbed.
            out += u'"' + text.mid(i, end - i) + u'"';
            // On the last character of the name, as the loop steps forward itself.
            i = end - 1;
            continue;
        }
        if (c == u'$' && i + 1 < text.size() && text[i + 1] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 2);
            // For "${HOME}" at i = 0 the brace closes at 6, so 4 characters from position 2 give
            // the name. Only a plain name is kept as a reference; a form such as "${x:-y}" goes on
            // as literal text.
            const QStringView name = close < 0 ? QStringView() : QStringView(text).sliced(i + 2, close - i - 2);
            if (!name.isEmpty() && isShellNameStart(name[0])
                && std::all_of(name.begin(), name.end(), isShellNameCharacter)) {
                flush();
                out += u'"' + text.mid(i, close - i + 1) + u'"';
                i = close;
                continue;
            }
        }
        pending += c;
    }
    flush();
    // An empty rule still has to be written as a word, or the element would vanish.
    return out.isEmpty() ? u"''"_s : out;
}

void RulesArray::load()
{
    QString text;
    struct stat facts {
    };
    if (ConfigFile::readText(m_configURL, &text, &facts) != ConfigFile::ReadOutcome::Read) {
        // The rows and remembered words of the last good load stay in place.
        setLastError(u"Couldn't read config at "_s + m_configURL);
        return;
    }
    const Layout layout = layoutOf(text);
    m_autoRegionBodyRaw = layout.regionBody;
    m_hasAutoRegion = layout.hasRegion;
    const QString homePath = home();
    QList<RuleRow> rows;
    // Refilled in file order together with the rows; save relies on that order to match words with
    // rows. Region words are not entered, since save copies the region without matching it.
    m_loadedWords.clear();
    for (const ContentLine &line : manualContent(layout)) {
        const QStringView t = trimmed(line.text);
        if (isComment(t))
            continue;
        // One line may hold several rules, and each gets a row of its own.
        for (const QString &word : splitShellWords(t)) {
            if (std::optional<RuleRow> row = parseRule(word, homePath)) {
                m_loadedWords << std::pair(word, row->id);
                rows << *row;
            }
        }
    }
    QList<RuleRow> autoRows;
    for (const QString &line : layout.regionBody) {
        const QStringView t = trimmed(line);
        if (isComment(t))
            continue;
        for (const QString &word : splitShellWords(t)) {
            if (std::optional<RuleRow> row = parseRule(word, homePath))
                autoRows << *row;
        }
    }
    // Listeners to rowsChanged run before the automatic rows are replaced, so they still see the
    // previous ones there.
    setRows(std::move(rows));
    setAutoRows(std::move(autoRows));
    setLastError(std::nullopt);
}

namespace
{

// The file as it is now, laid out; none when it cannot be read or its array is not closed,
// since rewriting it then could swallow lines that are not the array's.
std::optional<Layout> rereadLayout(const QString &path, struct stat *facts)
{
    QString text;
    if (ConfigFile::readText(path, &text, facts) != ConfigFile::ReadOutcome::Read)
        return std::nullopt;
    Layout layout = layoutOf(text);
    // load does accept an unclosed array and reads it to the end of the file; only writing is
    // refused.
    if (layout.unclosed)
        return std::nullopt;
    return layout;
}

Result<void, RulesArrayError> replaceFile(const QString &path, const QStringList &lines, const struct stat &facts)
{
    const Result<void, ConfigFileError> written = ConfigFile::replaceText(path, lines.join(u'\n').toUtf8(), &facts);
    if (!written)
        return Result<void, RulesArrayError>::failure(written.error() == ConfigFileError::ReplaceFailed
                ? RulesArrayError::ReplaceFailed
                : RulesArrayError::WriteFailed);
    return {};
}

} // namespace

Result<void, RulesArrayError> RulesArray::writeAutoRules(const QList<RuleRow> &rules)
{
    // Checked before anything is changed, so one unusable rule stops the whole batch and the file
    // stays as it is.
    if (!std::all_of(rules.begin(), rules.end(), isWritable))
        return Result<void, RulesArrayError>::failure(RulesArrayError::InvalidRule);
    const QString homePath = home();
    QStringList body;
    for (const RuleRow &row : rules)
        body << u"  "_s + regionWord(row, homePath);
    m_autoRegionBodyRaw = body;
    m_hasAutoRegion = true;

    struct stat facts {
    };
    const std::optional<Layout> layout = rereadLayout(m_configURL, &facts);
    if (!layout)
        return Result<void, RulesArrayError>::failure(RulesArrayError::CouldntReadConfig);
    QStringList content;
    // Comments, blank lines and manual rules go back unchanged; no manual rule is parsed or quoted
    // anew here.
    for (const ContentLine &line : manualContent(*layout))
        content << line.written();
    if (auto written = replaceFile(m_configURL, assembled(*layout, content, body), facts); !written)
        return written;
    setAutoRows(rules);
    setLastError(std::nullopt);
    return {};
}

Result<void, RulesArrayError> RulesArray::save()
{
    if (!std::all_of(m_rows.begin(), m_rows.end(), isWritable))
        return Result<void, RulesArrayError>::failure(RulesArrayError::InvalidRule);
    struct stat facts {
    };
    const std::optional<Layout> layout = rereadLayout(m_configURL, &facts);
    if (!layout)
        return Result<void, RulesArrayError>::failure(RulesArrayError::CouldntReadConfig);

    const QString homePath = home();
    QHash<QUuid, qsizetype> rowAt;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        rowAt.insert(m_rows[i].id, i);
    // Rows already written. It keeps a row from being written twice and shows at the end which
    // ones are still to be added.
    QSet<QUuid> placed;
    QStringList content;
    QList<std::pair<QString, QUuid>> written;
    const auto writeRow = [&](const RuleRow &row) {
        const QString line = u"  "_s + shellQuoteRule(ruleString(row, homePath));
        content << line;
        // The line is split again so that the recorded word has the form load would read from the
        // file. The next save can then match it without a load in between.
        written << std::pair(splitShellWords(line).value(0), row.id);
        placed.insert(row.id);
    };
    // Each rule word of the file finds the row it gave when last read, in order; a word not
    // read then (another writer's) is kept.
    qsizetype cursor = 0;
    const auto loadedRow = [&](const QString &word) -> std::optional<QUuid> {
        // The search starts after the last match, so equal words find their own rows in turn. With
        // A, B, A loaded and A, X, A in the file, the first A takes entry 0, X finds none and
        // leaves the cursor at 1, and the second A takes entry 2.
        for (qsizetype k = cursor; k < m_loadedWords.size(); ++k) {
            if (m_loadedWords[k].first == word) {
                cursor = k + 1;
                return m_loadedWords[k].second;
            }
        }
        return std::nullopt;
    };
    for (const ContentLine &line : manualContent(*layout)) {
        const QStringView t = trimmed(line.text);
        const QStringList words = isComment(t) ? QStringList() : splitShellWords(t);
        const bool gaveRows = std::any_of(
            words.begin(), words.end(), [&](const QString &word) { return parseRule(word, homePath).has_value(); });
        // Comments, blank lines and lines without a rule keep their exact text and their place
        // among the rules.
        if (!gaveRows) {
            content << line.written();
            continue;
        }
        for (const QString &word : words) {
            const std::optional<QUuid> id = parseRule(word, homePath) ? loadedRow(word) : std::nullopt;
            if (!id) {
                content << u"  "_s + shellQuoteRule(word);
                continue;
            }
            // The word in the file only finds the place; the text comes from the row. If the age
            // went from 30 to 60, the word with 30 is matched and the line with 60 is written
            // there. A word whose row is gone from m_rows is left out, which is how a deleted rule
            // leaves the file.
            if (const auto at = rowAt.constFind(*id); at != rowAt.constEnd() && !placed.contains(*id))
                writeRow(m_rows[*at]);
        }
    }
    // What remains are new rows, and rows whose words are no longer in the file. They follow the
    // manual content in list order.
    for (const RuleRow &row : m_rows) {
        if (!placed.contains(row.id))
            writeRow(row);
    }
    // The region as the file holds it now: a newer one written since our load is kept.
    const std::optional<QStringList> region = layout->hasRegion ? std::optional(layout->regionBody) : std::nullopt;
    if (auto result = replaceFile(m_configURL, assembled(*layout, content, region), facts); !result)
        return result;
    // Only after a successful write: until then the old words still describe the file, and a
    // repeated save can match them.
    m_loadedWords = written;
    m_autoRegionBodyRaw = layout->regionBody;
    m_hasAutoRegion = layout->hasRegion;
    setLastError(std::nullopt);
    return {};
}

void RulesArray::updateAgeDays(const QUuid &id, qint64 days)
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&id](const RuleRow &row) { return row.id == id; });
    if (found == m_rows.end())
        return;
    // Negative ages become 0.
    found->ageDays = std::max<qint64>(days, 0);
    // Sent before saving, so the new age shows at once. If the save fails, the row keeps it and
    // lastError tells why.
    emit rowsChanged();
    const Result<void, RulesArrayError> saved = save();
    setLastError(saved ? std::nullopt : std::optional(message(saved.error())));
}
