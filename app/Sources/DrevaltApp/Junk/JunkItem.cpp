#include "Junk/JunkItem.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextBoundaryFinder>

#include "Foundation/CanonicalJson.h"
#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr std::array<const char16_t *, 5> kKindRaw { u"text", u"richText", u"image", u"fileRef", u"fileGroup" };
constexpr std::array<const char16_t *, 4> kSourceRaw { u"clipboard", u"hotkey", u"manual", u"ruzoda" };
constexpr std::array<const char16_t *, 7> kColorRaw {
    u"red", u"orange", u"yellow", u"green", u"blue", u"purple", u"gray"
};

constexpr qsizetype kMaxLinkLength = 2048;
constexpr double kDefaultTTLSeconds = 86400;

template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<const char16_t *, N> &table, const QString &raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QStringView(table[i]))
            return Enum(i);
    }
    return std::nullopt;
}

const QDateTime &earliestDate()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0, 0), Qt::UTC);
    return date;
}

// The last moment a four-digit year can write, so every stored date reads back.
const QDateTime &latestDate()
{
    static const QDateTime date(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    return date;
}

// Reads one object's fields by the scrap's rules: a missing key or null is absent; a value
// of another form marks the whole object unreadable.
class FieldReader
{
public:
    explicit FieldReader(const nlohmann::json &object)
        : m_object(object)
    {
    }

    bool ok() const
    {
        return m_ok;
    }

    const nlohmann::json *present(const char *key) const
    {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    std::optional<QString> string(const char *key)
    {
        const nlohmann::json *value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            return fail<QString>();
        return QString::fromStdString(value->get_ref<const std::string &>());
    }

    std::optional<bool> boolean(const char *key)
    {
        const nlohmann::json *value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            return fail<bool>();
        return value->get<bool>();
    }

    std::optional<qint64> int64(const char *key)
    {
        if (!present(key))
            return std::nullopt;
        if (std::optional<qint64> value = RecordJson::int64(m_object, key))
            return value;
        return fail<qint64>();
    }

    std::optional<double> number(const char *key)
    {
        const nlohmann::json *value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->is_number())
            return fail<double>();
        const double number = value->get<double>();
        if (!std::isfinite(number))
            return fail<double>();
        return number;
    }

    std::optional<QDateTime> date(const char *key)
    {
        const std::optional<QString> text = string(key);
        if (!text)
            return std::nullopt;
        std::optional<QDateTime> parsed = InternetDate::parse(*text);
        if (!parsed)
            return fail<QDateTime>();
        return parsed;
    }

    template <typename Enum> std::optional<Enum> raw(const char *key, std::optional<Enum> (*decode)(const QString &))
    {
        const std::optional<QString> text = string(key);
        if (!text)
            return std::nullopt;
        std::optional<Enum> value = decode(*text);
        if (!value)
            return fail<Enum>();
        return value;
    }

    std::optional<QList<JunkFile>> files(const char *key)
    {
        const nlohmann::json *value = present(key);
        if (!value)
            return std::nullopt;
        if (!value->is_array())
            return fail<QList<JunkFile>>();
        QList<JunkFile> list;
        for (const nlohmann::json &element : *value) {
            if (!element.is_object())
                return fail<QList<JunkFile>>();
            FieldReader member(element);
            const std::optional<QString> path = member.string("path");
            const std::optional<QString> name = member.string("name");
            if (!path || !name)
                return fail<QList<JunkFile>>();
            list.append(JunkFile { *path, *name });
        }
        return list;
    }

private:
    template <typename T> std::optional<T> fail()
    {
        m_ok = false;
        return std::nullopt;
    }

    const nlohmann::json &m_object;
    bool m_ok = true;
};

// Writes the object key by key in declaration order; strings and their escapes as the
// canonical writer spells them.
class LineWriter
{
public:
    bool ok() const
    {
        return m_ok;
    }

    QByteArray finish()
    {
        m_out += '}';
        return QByteArray::fromStdString(m_out);
    }

    void string(const char *key, const QString &value)
    {
        const std::optional<std::string> text = CanonicalJson::serialize(nlohmann::json(value.toStdString()));
        if (!text) {
            m_ok = false;
            return;
        }
        put(key, *text);
    }

    void string(const char *key, const std::optional<QString> &value)
    {
        if (value)
            string(key, *value);
    }

    void integer(const char *key, qint64 value)
    {
        put(key, std::to_string(value));
    }

    void boolean(const char *key, bool value)
    {
        put(key, value ? "true" : "false");
    }

    // The shortest text that reads back as the same double.
    void number(const char *key, double value)
    {
        if (!std::isfinite(value)) {
            m_ok = false;
            return;
        }
        std::array<char, 32> buffer {};
        const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        if (error != std::errc()) {
            m_ok = false;
            return;
        }
        put(key, std::string(buffer.data(), end));
    }

    void date(const char *key, const QDateTime &value)
    {
        if (!value.isValid() || value < earliestDate() || value > latestDate().addMSecs(999)) {
            m_ok = false;
            return;
        }
        string(key, InternetDate::format(value));
    }

    void date(const char *key, const std::optional<QDateTime> &value)
    {
        if (value)
            date(key, *value);
    }

    void files(const char *key, const std::optional<QList<JunkFile>> &value)
    {
        if (!value)
            return;
        nlohmann::json list = nlohmann::json::array();
        for (const JunkFile &file : *value)
            list.push_back({ { "path", file.path.toStdString() }, { "name", file.name.toStdString() } });
        const std::optional<std::string> text = CanonicalJson::serialize(list);
        if (!text) {
            m_ok = false;
            return;
        }
        put(key, *text);
    }

private:
    void put(const char *key, const std::string &value)
    {
        m_out += m_out.size() > 1 ? "," : "";
        m_out += '"';
        m_out += key;
        m_out += "\":";
        m_out += value;
    }

    std::string m_out = "{";
    bool m_ok = true;
};

// The text after the last dot of the last path component, lower-cased; empty without a dot.
QString lowerExtension(const QString &name)
{
    const QString last = name.mid(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

bool isMediaExtension(const QString &extension)
{
    static const QSet<QString> kMedia {
        u"jpg"_s,
        u"jpeg"_s,
        u"png"_s,
        u"gif"_s,
        u"heic"_s,
        u"heif"_s,
        u"webp"_s,
        u"tiff"_s,
        u"tif"_s,
        u"bmp"_s,
        u"svg"_s,
        u"raw"_s,
        u"cr2"_s,
        u"nef"_s,
        u"arw"_s,
        u"dng"_s,
        u"psd"_s, // pictures
        u"mov"_s,
        u"mp4"_s,
        u"m4v"_s,
        u"avi"_s,
        u"mkv"_s,
        u"webm"_s,
        u"mpg"_s,
        u"mpeg"_s,
        u"wmv"_s,
        u"flv"_s,
        u"hevc"_s,
        u"m2ts"_s, // video
        u"mp3"_s,
        u"m4a"_s,
        u"aac"_s,
        u"wav"_s,
        u"aiff"_s,
        u"aif"_s,
        u"flac"_s,
        u"alac"_s,
        u"ogg"_s,
        u"oga"_s,
        u"opus"_s,
        u"wma"_s, // audio
    };
    return kMedia.contains(extension);
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

std::optional<QUrl> webURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

QString rawValueOf(JunkKind kind)
{
    return QString::fromUtf16(kKindRaw[std::size_t(kind)]);
}

QString rawValueOf(JunkSource source)
{
    return QString::fromUtf16(kSourceRaw[std::size_t(source)]);
}

QString rawValueOf(JunkColor color)
{
    return QString::fromUtf16(kColorRaw[std::size_t(color)]);
}

std::optional<JunkKind> junkKindFromRawValue(const QString &raw)
{
    return fromRaw<JunkKind>(kKindRaw, raw);
}

std::optional<JunkSource> junkSourceFromRawValue(const QString &raw)
{
    return fromRaw<JunkSource>(kSourceRaw, raw);
}

std::optional<JunkColor> junkColorFromRawValue(const QString &raw)
{
    return fromRaw<JunkColor>(kColorRaw, raw);
}

const QList<JunkColor> &allJunkColors()
{
    static const QList<JunkColor> colors { JunkColor::Red,
        JunkColor::Orange,
        JunkColor::Yellow,
        JunkColor::Green,
        JunkColor::Blue,
        JunkColor::Purple,
        JunkColor::Gray };
    return colors;
}

std::optional<QByteArray> JunkItem::toLine() const
{
    LineWriter w;
    w.string("id", idText(id));
    w.integer("version", version);
    w.string("kind", rawValueOf(kind));
    w.string("plainText", plainText);
    w.string("richHTML", richHTML);
    w.string("richRTFDBase64", richRTFDBase64);
    w.string("mediaFile", mediaFile);
    w.string("thumbFile", thumbFile);
    w.string("fileRefPath", fileRefPath);
    w.string("fileRefName", fileRefName);
    w.files("files", files);
    w.string("source", rawValueOf(source));
    w.date("createdAt", createdAt);
    w.date("expiresAt", expiresAt);
    w.number("ttlSeconds", ttlSeconds);
    w.boolean("pinned", pinned);
    w.date("pinnedUntil", pinnedUntil);
    if (color)
        w.string("color", rawValueOf(*color));
    w.string("origin", origin);
    w.string("ruzodaFileID", ruzodaFileID);
    w.string("ruzodaPeer", ruzodaPeer);
    w.integer("ruzodaSizeBytes", ruzodaSizeBytes);
    w.boolean("ruzodaIsDir", ruzodaIsDir);
    if (!w.ok())
        return std::nullopt;
    return w.finish();
}

std::optional<JunkItem> JunkItem::fromJson(const nlohmann::json &object, const QDateTime &now)
{
    if (!object.is_object())
        return std::nullopt;
    FieldReader r(object);
    JunkItem item;
    const std::optional<QString> idString = r.string("id");
    const std::optional<QUuid> id = idString ? idFromText(*idString) : std::nullopt;
    if (!id)
        return std::nullopt;
    item.id = *id;
    item.version = r.int64("version").value_or(1);
    item.kind = r.raw<JunkKind>("kind", junkKindFromRawValue).value_or(JunkKind::Text);
    item.plainText = r.string("plainText").value_or(QString());
    item.richHTML = r.string("richHTML");
    item.richRTFDBase64 = r.string("richRTFDBase64");
    item.mediaFile = r.string("mediaFile");
    item.thumbFile = r.string("thumbFile");
    item.fileRefPath = r.string("fileRefPath");
    item.fileRefName = r.string("fileRefName");
    item.files = r.files("files");
    item.source = r.raw<JunkSource>("source", junkSourceFromRawValue).value_or(JunkSource::Manual);
    item.createdAt = r.date("createdAt").value_or(now);
    item.ttlSeconds = r.number("ttlSeconds").value_or(kDefaultTTLSeconds);
    const std::optional<QDateTime> expiresAt = r.date("expiresAt");
    item.expiresAt = expiresAt ? *expiresAt : addingSeconds(item.createdAt, item.ttlSeconds);
    item.pinnedUntil = r.date("pinnedUntil");
    item.color = r.raw<JunkColor>("color", junkColorFromRawValue);
    item.origin = r.string("origin");
    if (const std::optional<bool> pinned = r.boolean("pinned")) {
        item.pinned = *pinned;
    } else if (item.pinnedUntil && *item.pinnedUntil > now) {
        // The older form: a pin that still holds keeps the scrap at least that long.
        item.pinned = true;
        if (*item.pinnedUntil > item.expiresAt)
            item.expiresAt = *item.pinnedUntil;
    }
    item.ruzodaFileID = r.string("ruzodaFileID");
    item.ruzodaPeer = r.string("ruzodaPeer");
    item.ruzodaSizeBytes = r.int64("ruzodaSizeBytes").value_or(0);
    item.ruzodaIsDir = r.boolean("ruzodaIsDir").value_or(false);
    if (!r.ok())
        return std::nullopt;
    if (item.ruzodaFileID && item.fileRefPath.value_or(QString()).isEmpty())
        item.ruzodaState = u"shadow"_s;
    return item;
}

std::optional<JunkItem> JunkItem::fromLine(const QByteArray &line, const QDateTime &now)
{
    const nlohmann::json object = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded())
        return std::nullopt;
    return fromJson(object, now);
}

std::optional<QUrl> JunkItem::linkURL() const
{
    if (kind != JunkKind::Text)
        return std::nullopt;
    const QString trimmed = plainText.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A grapheme never takes fewer than one UTF-16 unit, so only longer texts need counting.
    if (trimmed.size() > kMaxLinkLength && graphemeCount(trimmed) > kMaxLinkLength)
        return std::nullopt;
    if (trimmed.contains(u' ') || trimmed.contains(u'\n') || trimmed.contains(u'\t'))
        return std::nullopt;
    if (const std::optional<QUrl> url = webURL(trimmed)) {
        const QString scheme = url->scheme().toLower();
        if ((scheme == u"http"_s || scheme == u"https"_s) && url->host().contains(u'.'))
            return url;
    }
    if (trimmed.toLower().startsWith(u"www."_s) && trimmed.mid(4).contains(u'.'))
        return webURL(u"https://"_s + trimmed);
    return std::nullopt;
}

bool JunkItem::isLink() const
{
    return linkURL().has_value();
}

bool JunkItem::isImageLike() const
{
    switch (kind) {
    case JunkKind::Image:
        return true;
    case JunkKind::FileGroup:
        if (!files || files->isEmpty())
            return false;
        for (const JunkFile &file : *files) {
            if (!isMediaExtension(lowerExtension(file.name)))
                return false;
        }
        return true;
    case JunkKind::FileRef:
        return isMediaExtension(lowerExtension(fileRefName.value_or(fileRefPath.value_or(plainText))));
    case JunkKind::Text:
    case JunkKind::RichText:
        break;
    }
    return false;
}

int JunkItem::fileCount() const
{
    if (kind == JunkKind::FileRef)
        return 1;
    if (kind == JunkKind::FileGroup)
        return files ? int(files->size()) : 0;
    return 0;
}

QString JunkItem::timestampLabel(const QDateTime &now, const QLocale &locale) const
{
    const bool otherDay = createdAt.toLocalTime().date() != now.toLocalTime().date();
    const bool twoDayLifetime = JunkTTL::nearest(ttlSeconds) == JunkTTL::d2;
    using Style = DateTimeFormatter::Style;
    const Style dateStyle = otherDay || twoDayLifetime ? Style::Medium : Style::None;
    return Formatters::dateTimeFormatter(dateStyle, Style::Short).string(createdAt, locale);
}

void JunkItem::setTTL(JunkTTL ttl)
{
    ttlSeconds = ttl.seconds();
    expiresAt = addingSeconds(createdAt, ttlSeconds);
}

JunkItem::LinkTarget JunkItem::resolvedLinkTarget(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat facts {
    };
    if (::lstat(native.constData(), &facts) != 0)
        return { LinkTarget::Kind::Broken, {} };
    if (!S_ISLNK(facts.st_mode))
        return { LinkTarget::Kind::NotALink, {} };
    QByteArray destination(PATH_MAX, '\0');
    const ssize_t length = ::readlink(native.constData(), destination.data(), std::size_t(destination.size()));
    if (length < 0 || length >= destination.size())
        return { LinkTarget::Kind::Broken, {} };
    destination.truncate(length);
    const QString target = QFile::decodeName(destination);
    QString joined = target.startsWith(u'/') ? target : path.left(path.lastIndexOf(u'/')) + u'/' + target;
    if (joined == u"~"_s || joined.startsWith(u"~/"_s))
        joined = QDir::homePath() + joined.mid(1);
    const QString standardized = QDir::cleanPath(joined);
    struct stat targetFacts {
    };
    if (::stat(QFile::encodeName(standardized).constData(), &targetFacts) != 0)
        return { LinkTarget::Kind::Broken, {} };
    return { LinkTarget::Kind::Resolved, standardized };
}

QString JunkItem::idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> JunkItem::idFromText(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QDateTime JunkItem::addingSeconds(const QDateTime &from, double seconds)
{
    if (std::isnan(seconds))
        return from;
    const double fromMs = double(from.toMSecsSinceEpoch());
    const double sum = fromMs + seconds * 1000.0;
    if (sum >= double(latestDate().toMSecsSinceEpoch()))
        return latestDate();
    if (sum <= double(earliestDate().toMSecsSinceEpoch()))
        return earliestDate();
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(sum)), Qt::UTC);
}
