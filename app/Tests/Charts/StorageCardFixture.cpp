/*
 * Opens a storage card in a window of its own over a history file the test writes first. hourly()
 * and sample() build the samples, writeHistory() turns them into lines for writeHistoryBytes(),
 * and showCard() returns once the card has announced a trend sentence. The card holds pointers
 * into the fixture and a clock that reads now, so the fixture must outlive it.
 */
#include "Charts/StorageCardFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{
constexpr int kStorageCardFixtureWaitMs = 15000;
}

StorageCardFixture::StorageCardFixture()
    : now(QDateTime(QDate(2026, 3, 15), QTime(12, 30), Qt::UTC))
{
}

StorageCardFixture::~StorageCardFixture()
{
    closeCard();
}

HistorySnapshot StorageCardFixture::sample(const QDateTime &ts, qint64 macFree, qint64 driveFree, qint64 driveTotal)
{
    HistorySnapshot snapshot;
    snapshot.ts = ts;
    snapshot.internalFreeGB = macFree;
    snapshot.internalTotalGB = 500;
    snapshot.nvmeFreeGB = driveFree;
    snapshot.nvmeTotalGB = driveTotal;
    return snapshot;
}

QList<HistorySnapshot> StorageCardFixture::hourly(
    int count, const QDateTime &newest, qint64 macFree, qint64 driveFree, qint64 driveTotal, int fallEvery)
{
    QList<HistorySnapshot> samples;
    for (int i = 0; i < count; ++i) {
        const QDateTime ts = newest.addSecs(-3600LL * (count - 1 - i));
        // Integer division makes steps: with the default arguments samples 0 to 5 have 200 GB free
        // and samples 6 to 11 have 199. A fallEvery of zero or less counts as 1, which avoids a
        // division by zero.
        samples.append(sample(ts, macFree - i / std::max(fallEvery, 1), driveFree, driveTotal));
    }
    return samples;
}

void StorageCardFixture::writeHistory(const QList<HistorySnapshot> &samples) const
{
    QByteArray bytes;
    for (const HistorySnapshot &snapshot : samples) {
        const std::optional<std::string> line = snapshot.toLine();
        EXPECT_TRUE(line);
        // A sample that yields no line fails the test, but the others are still written.
        if (line)
            bytes += QByteArray::fromStdString(*line) + '\n';
    }
    writeHistoryBytes(bytes);
}

void StorageCardFixture::writeHistoryBytes(const QByteArray &bytes) const
{
    QDir().mkpath(home.file(u".velmora/state"_s));
    QFile file(HistoryStore::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

SimpleStorageCard &StorageCardFixture::showCard(const QSize &size, SimpleStorageCard::ProviderFactory makeProvider)
{
    closeCard();
    window = std::make_unique<QWidget>();
    window->setWindowTitle(u"Velmora — storage card"_s);
    window->resize(size);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(12, 12, 12, 12);
    SimpleStorageCard::Services services;
    services.store = &store;
    services.ruzoda = &ruzoda;
    services.clock = [this] { return now; };
    services.makeProvider = std::move(makeProvider);
    card = new SimpleStorageCard(services, window.get());
    layout->addWidget(card);
    // The spy is connected before show(), so a sentence announced while the window is being
    // exposed is counted; wait() alone would see only later signals.
    QSignalSpy sentence(card, &SimpleStorageCard::trendSentenceChanged);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(sentence.count() > 0 || sentence.wait(kStorageCardFixtureWaitMs)) << "the card asked for its sentence";
    return *card;
}

void StorageCardFixture::closeCard()
{
    // The window owns the card, so the pointer is cleared before the reset deletes both.
    card = nullptr;
    window.reset();
}

void StorageCardFixture::screenshot(const QString &name)
{
    // The fade-in and any zoom animation have ended.
    QTest::qWait(500);
    WidgetChecks::saveScreenshot(*window, name);
}
