#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

// Reading and writing freedesktop Desktop Entry files (.desktop).
namespace DesktopEntryFile
{

struct MainGroup {
    // The file is UTF-8.
    bool decoded = false;
    // It is UTF-8 and every line is blank, a comment, a group header or key=value.
    bool wellFormed = false;
    // The file has a [Desktop Entry] group.
    bool found = false;
    // Its keys and unescaped values; the first assignment of a key wins.
    QMap<QString, QString> values;
};

MainGroup parse(const QByteArray &content);

// The string-value escapes: \s, \n, \t, \r and \\.
QString unescapeValue(QStringView raw);
QString escapeValue(const QString &value);

// `arguments` as an Exec value: each argument quoted by the Exec rules (double quotes, with
// ", `, $ and \ escaped), a literal % doubled, then the whole escaped as a string value.
QString execValue(const QStringList &arguments);

} // namespace DesktopEntryFile
