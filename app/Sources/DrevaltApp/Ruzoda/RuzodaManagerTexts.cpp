// Texts the bridge manager derives from events and replies, and the name of the folder a
// sender's files are received into.
#include <QDir>
#include <QTextBoundaryFinder>

#include "Foundation/RecordJson.h"
#include "Foundation/ServiceRequests.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSnippetLength = 40;

QString nameOrEmpty(const nlohmann::json &entry)
{
    return entry.is_object() ? Ruzoda::textOrEmpty(entry, "name") : QString();
}

} // namespace

// Entries without a string name are left out before counting, so the total covers named files
// only. Names a, b and c give "a, b, c"; a fourth turns it into "a and 3 more". A list that is not
// an array, or has no named entry, gives the plain word "files".
QString RuzodaManager::fileListSummary(const nlohmann::json &files)
{
    QStringList names;
    if (files.is_array()) {
        for (const nlohmann::json &entry : files) {
            if (entry.is_object() && RecordJson::string(entry, "name"))
                names.append(nameOrEmpty(entry));
        }
    }
    if (names.isEmpty())
        return u"files"_s;
    if (names.size() <= 3)
        return names.join(u", "_s);
    return names.first() + u" and "_s + QString::number(names.size() - 1) + u" more"_s;
}

// Counts whole graphemes rather than UTF-16 units, so an emoji or a letter with combining marks
// counts once and is never split by the cut.
QString RuzodaManager::quotedSnippet(const QString &text)
{
    const QString trimmed = text.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        // The cut is remembered at the 40th grapheme while counting goes on, so it is set whenever
        // the text proves longer. Exactly 40 graphemes are quoted in full; 41 give the first 40
        // and an ellipsis.
        if (characters == kSnippetLength)
            cut = finder.position();
    }
    if (characters <= kSnippetLength)
        return u"“"_s + trimmed + u"”"_s;
    return u"“"_s + trimmed.left(cut) + u"…”"_s;
}

QString RuzodaManager::clipDescription(const nlohmann::json &clip)
{
    const std::optional<QString> kind = clip.is_object() ? RecordJson::string(clip, "kind") : std::nullopt;
    // An empty optional compares unequal to both kinds, so a clip without a kind is quoted as
    // text.
    if (kind == u"files"_s) {
        const nlohmann::json *files = RecordJson::field(clip, "files");
        return fileListSummary(files ? *files : nlohmann::json::array());
    }
    if (kind == u"image"_s)
        return u"an image"_s;
    return quotedSnippet(clip.is_object() ? Ruzoda::textOrEmpty(clip, "text") : QString());
}

QString RuzodaManager::friendlyRuzodaError(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return u"Pairing didn't complete. Please try again."_s;
    // A character outside the basic plane takes two UTF-16 units. Taking both keeps the surrogate
    // pair together when the text is split for upper-casing.
    const qsizetype first = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(first).toUpper() + trimmed.mid(first);
}

QString RuzodaManager::companionDownloadURL(const nlohmann::json &release)
{
    const QString page = ServiceRequests::serviceURL(ServiceRequests::serviceBaseURL(), u"/download/ruzoda"_s).toString();
    const nlohmann::json *files = release.is_object() ? RecordJson::field(release, "files") : nullptr;
    if (!files || !files->is_array() || files->empty())
        return page;
    // A single entry that is not an object rejects the whole list, even when a usable one precedes
    // it. The loop below and the front() lookup can therefore treat entries as objects.
    for (const nlohmann::json &entry : *files) {
        if (!entry.is_object())
            return page;
    }
    for (const nlohmann::json &entry : *files) {
        const std::optional<QString> kind = RecordJson::string(entry, "kind");
        if (!kind)
            continue;
        if (*kind == u"gui"_s) {
            const QString url = Ruzoda::textOrEmpty(entry, "url");
            if (!url.isEmpty())
                return url;
            // The first "gui" entry settles the search: if its url is empty, later ones are not
            // tried and the first entry's url is used, then the page.
            break;
        }
    }
    const QString first = Ruzoda::textOrEmpty(files->front(), "url");
    return first.isEmpty() ? page : first;
}

// The result is a single path component: "a/b" becomes "a-b" and control characters are dropped.
// The check comes after this filtering, because a name made of control characters alone ends up
// empty, while "." and ".." would lead to the parent folders instead of a new one.
QString RuzodaManager::receivedFolderName(const QString &sender)
{
    QString name;
    for (const QChar c : sender) {
        if (c == u'/')
            name.append(u'-');
        else if (c.category() != QChar::Other_Control)
            name.append(c);
    }
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return u"device"_s;
    return name;
}

QString RuzodaManager::receivedFolderPath(const QString &sender)
{
    return QDir::homePath() + u"/.velmora/state/ruzoda-received/"_s + receivedFolderName(sender);
}
