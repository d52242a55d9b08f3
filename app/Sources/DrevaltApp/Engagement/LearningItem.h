#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QUrl>

// One learning item of the engagement feed, shown in the Learning Center. Decoded only;
// identified by `id`.
struct LearningItem {
    // The recognised kinds, in the order the card picks its media block by; any other text
    // stands after the last.
    enum class Kind { Text, Link, Image, TextImage, VideoPortrait, VideoLandscape, Pdf, Carousel, Other };

    QString id;
    QString kind = QStringLiteral("text");
    QString category = QStringLiteral("Highlights");
    QString title;
    QString bodyMd;
    std::optional<QUrl> mediaUrl;
    QList<QUrl> mediaUrls;
    std::optional<QUrl> linkUrl;
    std::optional<QString> ctaLabel;
    std::optional<QString> ctaAction;
    bool isHighlight = false;
    qint64 sortOrder = 0;
    // Stored as text, never parsed.
    std::optional<QString> updatedAt;

    Kind kindPosition() const;

    friend bool operator==(const LearningItem &, const LearningItem &) = default;
};
