#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include "Junk/JunkStore.h"
#include "Support/TempHome.h"

// A clock the test moves by hand; the store's delayed work waits on it, not on real time.
class ManualClock
{
public:
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0), Qt::UTC);

    JunkStore::Clock clock();
    JunkStore::Scheduler scheduler();
    // Moves the clock and runs, in order, the work that has come due.
    void advance(std::chrono::milliseconds by);
    std::size_t pendingTasks() const;

private:
    struct Task {
        QDateTime due;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::vector<Task> m_tasks;
};

// A fresh home for each test, the store's folder inside it and stores made on a manual clock.
class JunkStoreFixture : public ::testing::Test
{
protected:
    std::unique_ptr<JunkStore> makeStore();

    QString stateDir() const;
    QString storeFile() const;
    QString mediaDir() const;
    void writeStoreFile(const QByteArray &bytes) const;
    // The store's file, after its queued work has run.
    QByteArray savedFile(JunkStore &store) const;
    QList<QByteArray> savedLines(JunkStore &store) const;
    // The files in the state folder whose names begin with junk-items.ndjson.unreadable-.
    QStringList setAsideFiles() const;

    // A text scrap made `ageSeconds` before the clock's now, with a lifetime.
    JunkItem textScrap(
        const QString &text, qint64 ageSeconds = 0, JunkTTL ttl = JunkTTL::d1, bool pinned = false) const;
    static QByteArray lineOf(const JunkItem &item);
    static QStringList textsOf(const QList<JunkItem> &items);

    TempHome m_home;
    ManualClock m_clock;
};
