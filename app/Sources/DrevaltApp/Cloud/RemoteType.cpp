/*
 * Reads account types from JSON and supplies the label and symbol for a type id. displayName tries
 * a fixed table and otherwise builds a label from the id, while symbolName ends in a general
 * symbol, so an unknown id still gets both.
 */
#include "Cloud/RemoteType.h"

#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

struct KnownType {
    const char16_t *id;
    const char16_t *name;
};

constexpr KnownType kKnownTypes[] = {
    { u"drive", u"Google Drive" },
    { u"googlephotos", u"Google Photos" },
    { u"local", u"Local" },
    { u"s3", u"Amazon S3" },
    { u"b2", u"Backblaze B2" },
    { u"dropbox", u"Dropbox" },
    { u"onedrive", u"OneDrive" },
    { u"box", u"Box" },
};

// Lowers the text first, so capitals inside a word are lost: "my SFTP" gives "My Sftp". Only white
// space starts a new word: "a-b" gives "A-b".
QString capitalisedWords(const QString &text)
{
    QString shown = text.toLower();
    bool wordStart = true;
    for (QChar &c : shown) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return shown;
}

} // namespace

std::optional<RemoteType> RemoteType::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> id = RecordJson::string(object, "id");
    const std::optional<QString> name = RecordJson::string(object, "name");
    const std::optional<QString> icon = RecordJson::string(object, "icon");
    const nlohmann::json *oauth = RecordJson::field(object, "oauth");
    // Nothing has a default here: an oauth given as 0 or "false" rejects the type just as a
    // missing one does.
    if (!id || !name || !icon || !oauth || !oauth->is_boolean())
        return std::nullopt;
    return RemoteType { *id, *name, *icon, oauth->get<bool>() };
}

QString RemoteType::displayName(const QString &id)
{
    for (const KnownType &known : kKnownTypes) {
        if (id == QStringView(known.id))
            return QString::fromUtf16(known.name);
    }
    return capitalisedWords(id);
}

QString RemoteType::symbolName(const QString &id)
{
    if (id == u"drive")
        return u"externaldrive.connected.to.line.below.fill"_s;
    if (id == u"googlephotos")
        return u"photo.on.rectangle.angled"_s;
    if (id == u"local")
        return u"folder.fill"_s;
    return u"cloud.fill"_s;
}
