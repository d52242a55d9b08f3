#pragma once

#include <optional>

#include <QList>
#include <QString>

// One S3-compatible service the S3 form offers: rclone's "provider" value, the name shown, the
// region proposed, an example endpoint (a placeholder only) and whether an endpoint is needed.
// Two presets share the id "Other", so the form knows a preset by its position in all().
struct S3Provider {
    QString id;
    QString title;
    std::optional<QString> defaultRegion;
    std::optional<QString> endpointExample;
    bool needsEndpoint = false;

    friend bool operator==(const S3Provider &, const S3Provider &) = default;

    // The seven presets, Amazon Web Services first; built once, never changed.
    static const QList<S3Provider> &all();
    // False only for "AWS" and "Cloudflare".
    bool usesPathStyleByDefault() const;
    // The first position whose id equals `provider` exactly (case-sensitive); "Other" gives 2.
    static std::optional<int> presetIndex(const QString &provider);
};
