/*
 * Builds scraps in memory for the curtain's tests. The builders all go through curtainScrap, which
 * gives each one a fresh id and a creation time from one running clock, and then add the fields of
 * their own kind. File paths are only strings, and no file is created for them.
 */
#include "CurtainScraps.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace CurtainScraps
{

namespace
{

// The clock is static and shared by all kinds, so each scrap is dated 60 seconds after the one
// before; the first lies 23 hours and 59 minutes in the past.
JunkItem curtainScrap(JunkKind kind, const QString &text, JunkSource source)
{
    static QDateTime clock = QDateTime::currentDateTimeUtc().addDays(-1);
    clock = clock.addSecs(60);
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.plainText = text;
    item.source = source;
    item.createdAt = clock;
    item.setTTL(JunkTTL::w1);
    return item;
}

} // namespace

JunkItem text(const QString &text, JunkSource source, bool pinned)
{
    JunkItem item = curtainScrap(JunkKind::Text, text, source);
    item.pinned = pinned;
    return item;
}

JunkItem rich(const QString &text)
{
    JunkItem item = curtainScrap(JunkKind::RichText, text, JunkSource::Manual);
    // The text is escaped for the HTML only; plainText keeps it as given.
    item.richHTML = u"<p>"_s + text.toHtmlEscaped() + u"</p>"_s;
    return item;
}

JunkItem image(const QString &caption)
{
    return curtainScrap(JunkKind::Image, caption, JunkSource::Clipboard);
}

JunkItem file(const std::optional<QString> &path, const std::optional<QString> &name, const QString &text)
{
    // The text wins, then the name, then the word "file".
    JunkItem item = curtainScrap(JunkKind::FileRef, text.isEmpty() ? name.value_or(u"file"_s) : text, JunkSource::Clipboard);
    item.fileRefPath = path;
    item.fileRefName = name;
    return item;
}

JunkItem group(const QStringList &names)
{
    JunkItem item = curtainScrap(JunkKind::FileGroup, QString::number(names.size()) + u" files"_s, JunkSource::Clipboard);
    QList<JunkFile> files;
    for (const QString &name : names)
        files.append({ u"/tmp/"_s + name, name });
    item.files = files;
    return item;
}

JunkItem offered(const QString &name, const std::optional<QString> &peer)
{
    JunkItem item = curtainScrap(JunkKind::FileRef, name, JunkSource::Ruzoda);
    item.fileRefName = name;
    // An offered file has an id but no path, which is what marks it as incoming.
    item.ruzodaFileID = u"F-"_s + name;
    item.ruzodaPeer = peer;
    item.ruzodaState = u"shadow"_s;
    return item;
}

QStringList textsOf(const QList<JunkItem> &items)
{
    QStringList texts;
    for (const JunkItem &item : items)
        texts.append(item.plainText);
    return texts;
}

} // namespace CurtainScraps
