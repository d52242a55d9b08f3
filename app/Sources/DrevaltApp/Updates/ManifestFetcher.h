#pragma once

#include <optional>

#include <QFuture>
#include <QString>

#include "Updates/Manifest.h"
#include "Updates/ManifestFetcherBase.h"

// Fetches the unsigned product manifest, accepts it only when it names this product, and
// keeps the accepted body in ~/.velmora/state/manifest-cache.json, which is published again
// (without the product test) when a fetcher is created. Main thread; never fails outward.
class ManifestFetcher final : public ManifestFetcherBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManifestFetcher)

public:
    static ManifestFetcher &shared();
    explicit ManifestFetcher(QObject *parent = nullptr);
    ~ManifestFetcher() override;

    static QString cachePath();

    const std::optional<Manifest> &manifest() const;

    // One fetch at a time: a call while one runs returns a finished future and changes nothing.
    QFuture<void> fetch();

signals:
    void manifestChanged();

private:
    void judge(const ManifestDownload::Outcome &outcome) override;

    std::optional<Manifest> m_manifest;
};
