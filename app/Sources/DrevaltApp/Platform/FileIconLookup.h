#pragma once

#include <QString>
#include <QStringList>

// What a file's icon is, as names: the file's MIME type and the theme icon names that show
// it, most specific first. The image itself is made from these on the GUI thread.
struct FileIconNames {
    QString mimeType;
    QStringList iconNames;

    friend bool operator==(const FileIconNames &, const FileIconNames &) = default;
};

namespace FileIconLookup
{

// Reads the file (its name, and its first bytes when the name says nothing), so it can be
// slow: call it off the GUI thread. A missing file is typed by its name alone.
FileIconNames namesFor(const QString &path);

} // namespace FileIconLookup
