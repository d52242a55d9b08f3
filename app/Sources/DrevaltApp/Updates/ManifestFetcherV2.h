#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QList>
#include <QString>

#include "Updates/ManifestFetcherBase.h"
#include "Updates/ManifestV2.h"

// The application's one owner of the signed remote manifest. At creation it publishes the
// cached manifest when the cache's signature verifies; fetch() loads a fresh one from the
// service, publishes it only when its signature verifies and then caches the body byte for
// byte. A failed fetch publishes its message and keeps the last good manifest. Main thread.
class ManifestFetcherV2 final : public ManifestFetcherBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManifestFetcherV2)

public:
    // The opt-in debug capture, which lives above the fetcher: each accepted manifest's debug
    // targets go to it, and while it captures or awaits consent the preferences open once for
    // it. One for the process, set at start-up; without one the targets go nowhere.
    struct DebugCapture {
        std::function<void(const std::optional<QList<ManifestV2::DebugTargetEntry>> &targets)> applyTargets;
        std::function<bool()> wantsConsent;
    };
    static void setDebugCapture(DebugCapture capture);

    // Created on first use, owned by the application object.
    static ManifestFetcherV2 &shared();

    // Reads ~/.velmora/state/manifest-v2-cache.json of the current HOME; resolves the
    // signing key once.
    explicit ManifestFetcherV2(QObject *parent = nullptr);
    ~ManifestFetcherV2() override;

    static QString cachePath();

    const std::optional<ManifestV2> &manifest() const;
    // A manifest was fetched and accepted by this process; never reset.
    bool hasFreshManifest() const;

    // One fetch at a time: while one runs, a call returns a finished future and changes
    // nothing. Otherwise the future finishes when the attempt has been judged.
    QFuture<void> fetch();

    // The running build is older than the published release.
    bool updateAvailable() const;
    // The running build is below the minimum supported version and a newer release exists.
    bool updateRequired() const;

    // -1, 0 or 1 as `a` is lower than, equal to or higher than `b`, piece by dotted piece;
    // missing pieces count as 0 and pieces that are not integers as -1.
    static int compareVersions(const QString &a, const QString &b);

signals:
    void manifestChanged();
    void hasFreshManifestChanged();

private:
    void loadCache();
    void judge(const ManifestDownload::Outcome &outcome) override;
    void accept(ManifestV2 manifest, const QByteArray &body);
    void offerDebugConsent();

    std::optional<ManifestV2> m_manifest;
    bool m_hasFreshManifest = false;
    QString m_signingKey;
    // The preferences window is opened for debug-capture consent at most once per process;
    // the process has one fetcher.
    bool m_debugConsentPromptShown = false;
};
