#pragma once

#include <QStringList>
#include <QUrl>

#include "RuzodaFixture.h"

// Writes the file, making the folders on its way.
bool putFile(const QString &path, const QByteArray &bytes);

// A manager whose clipboard sharing is switched on, over the fake daemon, with paired devices
// its status reply lists (connected or not), on the test's own X display.
class RuzodaClipboardTest : public RuzodaTest
{
protected:
    static constexpr int kWaitMs = 30000;

    void SetUp() override;

    // The status reply lists each device with its connection; `marked` are the devices to share
    // the clipboard with. `more` adds replies of other commands.
    RuzodaManager &sharingManager(const std::vector<std::pair<const char *, bool>> &devices,
        const QStringList &marked,
        nlohmann::json more = nlohmann::json::object());

    // Runs `copy`, waits until the copy is there (`arrived`), the watch has taken that change
    // and the capture of that change has ended, then until every request it made has reached
    // the daemon. False when that did not happen.
    bool copyAndSettle(const std::function<bool()> &copy, const std::function<bool()> &arrived = {});
    // Every request the daemon has been given so far with this command, in order.
    QList<nlohmann::json> requests(const QString &command) const;
    QList<nlohmann::json> shares() const;
    // Waits until every request made so far has reached the daemon (one more goes behind them).
    bool flushRequests();

    static QString uriList(const QStringList &paths);
    // The activity entries of what was sent (the status reply adds link entries of its own).
    QList<RuzodaManager::ActivityEvent> sentEntries() const;


    RuzodaManager *m_bridge = nullptr;
    // The change counts whose captures have ended, in order.
    QList<qint64> m_settled;
};
