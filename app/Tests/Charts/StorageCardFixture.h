#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include "Charts/HistorySnapshot.h"
#include "Charts/HistoryStore.h"
#include "SimpleHome/Views/SimpleStorageCard.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/TempHome.h"

// A home card in a window of its own over a history file in a home of its own, with a clock
// the test sets.
class StorageCardFixture
{
public:
    StorageCardFixture();
    ~StorageCardFixture();

    // `count` hourly samples ending at `newest` (oldest first); the Mac's free space falls by
    // one gigabyte every `fallEvery` samples from `macFree`, the drive's stays at `driveFree`
    // of `driveTotal`.
    static QList<HistorySnapshot> hourly(
        int count, const QDateTime &newest, qint64 macFree = 200, qint64 driveFree = 800, qint64 driveTotal = 1000, int fallEvery = 6);
    static HistorySnapshot sample(const QDateTime &ts, qint64 macFree, qint64 driveFree, qint64 driveTotal);

    // Writes the samples as the history file, one line each.
    void writeHistory(const QList<HistorySnapshot> &samples) const;
    void writeHistoryBytes(const QByteArray &bytes) const;

    // A card (in a fresh window of `size`), shown, with its first history load and sentence
    // done. `makeProvider` empty: the application's provider.
    SimpleStorageCard &showCard(const QSize &size = QSize(430, 640), SimpleStorageCard::ProviderFactory makeProvider = {});
    void closeCard();

    // Saves what the window shows for review, under `name`.
    void screenshot(const QString &name);

    TempHome home;
    HistoryStore store;
    // A bridge manager of the fixture's home; it starts no daemon.
    RuzodaManager ruzoda { RuzodaManager::Options() };
    QDateTime now;
    std::unique_ptr<QWidget> window;
    SimpleStorageCard *card = nullptr;
};
