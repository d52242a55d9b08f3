#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "../Junk/JunkStoreFixture.h"
#include "Junk/ClipboardCapture.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Foundation/NotificationDrain.h"
#include "Ruzoda/RuzodaManager.h"

// The editors' world: a store in the test's home and a running clipboard watcher over it on
// the test's own X display, with the bridge it tells about copies.
class EditorFixture : public JunkStoreFixture
{
protected:
    static constexpr int kWaitMs = 30000;

    void SetUp() override;
    void TearDown() override;

    // Waits until the watcher has polled the clipboard's latest change.
    bool watcherCaughtUp() const;
    // Stores `picture` as an image scrap and gives the scrap once it is in the store.
    std::optional<JunkItem> addImageScrap(const Picture &picture, const QString &text = QStringLiteral("Screenshot"),
        JunkTTL ttl = JunkTTL::d1, bool pinned = false, std::optional<JunkColor> color = std::nullopt);
    // The store once its queued file work has run.
    const QList<JunkItem> &settled();
    QString mediaPath(const std::optional<QString> &name) const;
    // sha256sum's answer for the file.
    static QByteArray sha256Of(const QString &path);

    std::unique_ptr<JunkStore> m_store;
    std::unique_ptr<ClipboardCapture> m_capture;
    std::unique_ptr<NotificationDrain> m_drain;
    std::unique_ptr<RuzodaManager> m_bridge;
    std::unique_ptr<JunkClipboardWatcher> m_watcher;
};
