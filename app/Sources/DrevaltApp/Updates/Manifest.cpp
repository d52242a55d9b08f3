/*
 * Converts between the JSON body of a manifest and a Manifest value. decode() parses the body and
 * reads the members through readers that share one error slot, then tests that slot once, so it
 * returns either a full record or the first failure. toJson() writes the same member names and
 * leaves out empty optionals, which decode() reads as absent again.
 */
#include "Updates/Manifest.h"

#include "Updates/JsonRecordReader.h"
#include "Updates/ManifestJson.h"

using namespace Qt::StringLiterals;

namespace
{

using Presence = JsonRecordReader::Presence;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Percent-encoding keeps spaces and non-ASCII characters out of the text, so it can be parsed
// again in strict mode.
std::string urlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

Result<Manifest, ManifestDecodeError> Manifest::decode(const QByteArray &body)
{
    using Failure = Result<Manifest, ManifestDecodeError>;
    const Result<ManifestJson::Parsed, QString> parsed = ManifestJson::parseObject(body);
    if (!parsed)
        return Failure::failure({ parsed.error() });
    std::optional<QString> error;
    JsonRecordReader reader(parsed.value().value, QString(), error);
    Manifest manifest;
    // The empty fallbacks for required members never reach the caller: a missing value has filled
    // the error slot, and the test at the end returns a failure.
    manifest.product = reader.text("product", Presence::Required).value_or(QString());
    manifest.owner = reader.text("owner", Presence::Required).value_or(QString());
    manifest.ownerURL = reader.url("owner_url", Presence::Optional);
    manifest.latestVersion = reader.text("latest_version", Presence::Required).value_or(QString());
    manifest.minimumVersion = reader.text("minimum_version", Presence::Optional);
    manifest.releaseDate = reader.text("release_date", Presence::Optional);
    if (const nlohmann::json *update = reader.object("update", Presence::Required)) {
        // The nested reader fills the same slot, with messages that start with the full path, such
        // as "update.url".
        JsonRecordReader updateReader = reader.nested(*update, u"update"_s);
        manifest.update.url = updateReader.url("url", Presence::Required).value_or(QUrl());
        manifest.update.notesURL = updateReader.url("notes_url", Presence::Optional);
        manifest.update.notes = updateReader.text("notes", Presence::Optional);
    }
    if (const nlohmann::json *support = reader.object("support", Presence::Optional)) {
        JsonRecordReader supportReader = reader.nested(*support, u"support"_s);
        // An empty "support" object still yields a SupportInfo, with both fields unset, which is
        // distinct from having no support member.
        SupportInfo info;
        info.email = supportReader.text("email", Presence::Optional);
        info.url = supportReader.url("url", Presence::Optional);
        manifest.support = info;
    }
    if (error)
        return Failure::failure({ *error });
    return manifest;
}

nlohmann::json Manifest::toJson() const
{
    // nlohmann::json makes an object from a list of pairs that each start with a string.
    nlohmann::json json = {
        { "product", utf8(product) }, { "owner", utf8(owner) }, { "latest_version", utf8(latestVersion) }
    };
    if (ownerURL)
        json["owner_url"] = urlText(*ownerURL);
    if (minimumVersion)
        json["minimum_version"] = utf8(*minimumVersion);
    if (releaseDate)
        json["release_date"] = utf8(*releaseDate);
    // The outer braces matter: a single pair without them would become an array of two strings.
    nlohmann::json updateJson = { { "url", urlText(update.url) } };
    if (update.notesURL)
        updateJson["notes_url"] = urlText(*update.notesURL);
    if (update.notes)
        updateJson["notes"] = utf8(*update.notes);
    json["update"] = updateJson;
    if (support) {
        // A default json value is null, which decode() would read as absent. Starting from an
        // object keeps a support record with no fields as {}.
        nlohmann::json supportJson = nlohmann::json::object();
        if (support->email)
            supportJson["email"] = utf8(*support->email);
        if (support->url)
            supportJson["url"] = urlText(*support->url);
        json["support"] = supportJson;
    }
    return json;
}
