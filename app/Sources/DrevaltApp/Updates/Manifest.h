#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "Platform/Result.h"
#include "Updates/ManifestV2.h"

// The older, unsigned product manifest: the product, its owner, the latest release and where
// its update and support are found. Nothing acts on it; it is published for observers.
struct Manifest {
    struct UpdateInfo {
        QUrl url;
        std::optional<QUrl> notesURL;
        std::optional<QString> notes;
        bool operator==(const UpdateInfo &) const = default;
    };

    struct SupportInfo {
        std::optional<QString> email;
        std::optional<QUrl> url;
        bool operator==(const SupportInfo &) const = default;
    };

    QString product;
    QString owner;
    std::optional<QUrl> ownerURL;
    QString latestVersion;
    std::optional<QString> minimumVersion;
    // Kept as received: no date parsing.
    std::optional<QString> releaseDate;
    UpdateInfo update;
    std::optional<SupportInfo> support;

    bool operator==(const Manifest &) const = default;

    static Result<Manifest, ManifestDecodeError> decode(const QByteArray &body);
    // The JSON keys above, optional members only when present.
    nlohmann::json toJson() const;
};
