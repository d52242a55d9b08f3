/*
 * Reads the main group of a desktop entry into a map and builds the escaped text that such files
 * hold. Parsing doesn't stop at a bad line: it clears the well-formed flag and goes on, so usable
 * values still come out of a partly broken file. Values are unescaped on the way in; on the way
 * out execValue() quotes the arguments first and escapes the joined result last.
 */
#include "Platform/DesktopEntryFile.h"

#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

namespace DesktopEntryFile
{

MainGroup parse(const QByteArray &content)
{
    MainGroup group;
    const std::optional<QString> text = decodeStrictUtf8(content);
    if (!text)
        return group;
    group.decoded = true;
    group.wellFormed = true;
    bool inMainGroup = false;
    for (QStringView line : QStringView(*text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                group.wellFormed = false;
            // Another group's header ends the main group, and a second [Desktop Entry] header
            // resumes it, adding to the same map.
            inMainGroup = line == u"[Desktop Entry]";
            group.found = group.found || inMainGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Position 0 means an empty key and -1 no equals sign at all. This comes before the group
        // test, so lines of other groups are checked too.
        if (eq <= 0) {
            group.wellFormed = false;
            continue;
        }
        if (!inMainGroup)
            continue;
        // The first equals sign splits the line, so Exec=env A=1 keeps A=1 in its value.
        const QString key = line.first(eq).trimmed().toString();
        if (!group.values.contains(key))
            group.values.insert(key, unescapeValue(line.sliced(eq + 1).trimmed()));
    }
    return group;
}

QString unescapeValue(QStringView raw)
{
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            value.append(raw[i]);
            continue;
        }
        // An unknown escape loses its backslash and keeps the character, so \; gives a semicolon.
        const QChar next = raw[++i];
        if (next == u's')
            value.append(u' ');
        else if (next == u'n')
            value.append(u'\n');
        else if (next == u't')
            value.append(u'\t');
        else if (next == u'r')
            value.append(u'\r');
        else
            value.append(next);
    }
    return value;
}

QString escapeValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped.append(u"\\\\"_s);
        else if (c == u'\n')
            escaped.append(u"\\n"_s);
        else if (c == u'\t')
            escaped.append(u"\\t"_s);
        else if (c == u'\r')
            escaped.append(u"\\r"_s);
        else
            escaped.append(c);
    }
    // Leading blanks would be trimmed by readers.
    if (escaped.startsWith(u' '))
        escaped.replace(0, 1, u"\\s"_s);
    return escaped;
}

QString execValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        QString inner;
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inner.append(u'\\');
            inner.append(c);
            // A field code would otherwise be expanded.
            if (c == u'%')
                inner.append(u'%');
        }
        quoted.append(u'"' + inner + u'"');
    }
    // The two layers add up: a $ becomes \$ by quoting and \\$ here, and a single backslash ends
    // as four.
    return escapeValue(quoted.join(u' '));
}

} // namespace DesktopEntryFile
