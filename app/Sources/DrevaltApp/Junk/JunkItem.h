#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "Junk/JunkTTL.h"

// What a scrap holds. Raw values "text", "richText", "image", "fileRef", "fileGroup".
enum class JunkKind { Text, RichText, Image, FileRef, FileGroup };
// How a scrap came in. Raw values "clipboard", "hotkey", "manual", "ruzoda".
enum class JunkSource { Clipboard, Hotkey, Manual, Ruzoda };
// The user's colour label; its raw value is its identity.
enum class JunkColor { Red, Orange, Yellow, Green, Blue, Purple, Gray };

QString rawValueOf(JunkKind kind);
QString rawValueOf(JunkSource source);
QString rawValueOf(JunkColor color);
// A text that names no case is none, never a default.
std::optional<JunkKind> junkKindFromRawValue(const QString &raw);
std::optional<JunkSource> junkSourceFromRawValue(const QString &raw);
std::optional<JunkColor> junkColorFromRawValue(const QString &raw);
const QList<JunkColor> &allJunkColors();

// One member of a file-group scrap; identified by its path.
struct JunkFile {
    QString path;
    QString name;
    bool operator==(const JunkFile &) const = default;
};

// One scrap: a piece of text, a note, a picture, a file, a group of files or a file a paired
// device offers. A plain value; the store's file holds one per line as compact JSON.
struct JunkItem {
    QUuid id;
    qint64 version = 1;
    JunkKind kind = JunkKind::Text;
    QString plainText;
    std::optional<QString> richHTML;
    std::optional<QString> richRTFDBase64;
    // File names inside the media folder, never paths.
    std::optional<QString> mediaFile;
    std::optional<QString> thumbFile;
    std::optional<QString> fileRefPath;
    std::optional<QString> fileRefName;
    std::optional<QList<JunkFile>> files;
    JunkSource source = JunkSource::Manual;
    QDateTime createdAt;
    QDateTime expiresAt;
    double ttlSeconds = 86400;
    bool pinned = false;
    // The older form of pinning; matters only for lines without `pinned`.
    std::optional<QDateTime> pinnedUntil;
    std::optional<JunkColor> color;
    // The paired device the scrap came from.
    std::optional<QString> origin;
    // In memory only: "shadow", "sending", "sent" or "failed".
    std::optional<QString> ruzodaState;
    std::optional<QString> ruzodaFileID;
    std::optional<QString> ruzodaPeer;
    qint64 ruzodaSizeBytes = 0;
    bool ruzodaIsDir = false;
    // In memory only: the running transfer's fraction, 0 to 1.
    double ruzodaProgress = 0;

    bool operator==(const JunkItem &) const = default;

    // The scrap as one compact JSON object (no line feed): absent optional fields left out,
    // "/" written \/, dates to the whole second in UTC. None when a field has no JSON form
    // (a lifetime that is not a finite number, a date outside years 1 to 9999).
    std::optional<QByteArray> toLine() const;
    // Reads one object; missing keys take their defaults, `now` standing for the moment of
    // reading. None when `id` is missing or malformed or any present value has the wrong
    // form (a kind that names no case, a date with a fraction, `files` not a list…).
    static std::optional<JunkItem> fromJson(const nlohmann::json &object, const QDateTime &now);
    static std::optional<JunkItem> fromLine(const QByteArray &line, const QDateTime &now);

    // The web address this text scrap is, or none.
    std::optional<QUrl> linkURL() const;
    bool isLink() const;
    // Pictures, video and audio by file extension; image scraps always.
    bool isImageLike() const;
    // 1 for a file scrap, the members of a file group, else 0.
    int fileCount() const;
    // The creation time for cards: the short time, with the medium date in front when the
    // scrap was made on another day than `now` or its lifetime is nearest to two days.
    QString timestampLabel(
        const QDateTime &now = QDateTime::currentDateTime(), const QLocale &locale = QLocale()) const;
    // A new lifetime, counted from creation.
    void setTTL(JunkTTL ttl);

    struct LinkTarget {
        enum class Kind { NotALink, Resolved, Broken };
        Kind kind = Kind::NotALink;
        // The target when resolved.
        QString path;
        bool operator==(const LinkTarget &) const = default;
    };
    // What a symbolic link at `path` leads to. A link whose destination cannot be read counts
    // as broken.
    static LinkTarget resolvedLinkTarget(const QString &path);

    // The id as stored: upper-case hexadecimal in 8-4-4-4-12 groups.
    static QString idText(const QUuid &id);
    // Exactly 8-4-4-4-12 hexadecimal groups, either letter case; none otherwise.
    static std::optional<QUuid> idFromText(const QString &text);
    // `from` plus `seconds`, held within the years 1 to 9999 however large the lifetime.
    static QDateTime addingSeconds(const QDateTime &from, double seconds);
};
