/*
 * Sets up real history and transfer-event stores over files in a temporary home, and builds models
 * and chart windows on them. A test writes its files first, then either calls load() and
 * makeModel() or lets showView() trigger the loading. The stores' files, the models and the view
 * share the fixture's home, clock and calendar, so the fixture must outlive what it hands out.
 */
#include "Charts/StorageChartsFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QVBoxLayout>

#include "Charts/Views/StorageChartsView.h"
#include "Foundation/StateFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kStorageChartsFixtureWaitMs = 15000;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

StorageChartsFixture::StorageChartsFixture()
    : now(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC))
    , calendar { QTimeZone("UTC"), Qt::Monday }
{
    TransferEventStore::Options options = TransferEventStore::Options::standard();
    options.path = stateURL(u"transfer-events.ndjson"_s);
    // The clock reads now at each call, so a test may move the time after the store has been
    // built.
    options.clock = [this] { return now; };
    // Without a refresh at the start, the events are read when load() or the shown view asks for
    // them, after the test has written its file.
    options.refreshAtStart = false;
    transfers = std::make_unique<TransferEventStore>(options);
}

StorageChartsFixture::~StorageChartsFixture()
{
    // The view refers to both stores, so it is destroyed while they still exist.
    window.reset();
}

HistorySnapshot StorageChartsFixture::snapshot(const QDateTime &ts,
    qint64 internalFree,
    qint64 nvmeFree,
    qint64 nvmeTotal,
    qint64 savedBytes,
    const QMap<QString, qint64> &dirsMB)
{
    HistorySnapshot s;
    s.ts = ts;
    s.internalFreeGB = internalFree;
    s.internalTotalGB = 500;
    s.nvmeFreeGB = nvmeFree;
    s.nvmeTotalGB = nvmeTotal;
    s.cumulativeSavedBytes = savedBytes;
    s.dirsMB = dirsMB;
    return s;
}

QList<HistorySnapshot> StorageChartsFixture::hourly(int count, const QDateTime &newest)
{
    QList<HistorySnapshot> samples;
    for (int i = 0; i < count; ++i) {
        const QDateTime ts = newest.addSecs(-3600LL * (count - 1 - i));
        // In integer steps: sample 24 has 300 - 4 = 296 GB free inside, 600 + 1 = 601 GB free on
        // the drive and 960 MB saved.
        samples.append(snapshot(ts, 300 - i / 6, 600 + i / 24, 1000, 40'000'000LL * i));
    }
    return samples;
}

TransferEvent StorageChartsFixture::event(
    const QDateTime &ts, TransferService service, TransferDirection direction, qint64 bytes)
{
    TransferEvent e;
    e.ts = ts;
    e.service = service;
    e.direction = direction;
    e.bytes = bytes;
    return e;
}

void StorageChartsFixture::writeHistory(const QList<HistorySnapshot> &samples) const
{
    QByteArray bytes;
    for (const HistorySnapshot &s : samples) {
        const std::optional<std::string> line = s.toLine();
        EXPECT_TRUE(line);
        // A sample that yields no line is reported as a failure and left out; the rest of the file
        // is still written.
        if (line)
            bytes += QByteArray::fromStdString(*line) + '\n';
    }
    writeHistoryBytes(bytes);
}

void StorageChartsFixture::writeHistoryBytes(const QByteArray &bytes) const
{
    writeFile(HistoryStore::filePath(), bytes);
}

void StorageChartsFixture::writeEvents(const QList<TransferEvent> &events) const
{
    QByteArray bytes;
    for (const TransferEvent &e : events)
        bytes += QByteArray::fromStdString(e.toJson().dump()) + '\n';
    writeFile(stateURL(u"transfer-events.ndjson"_s), bytes);
}

void StorageChartsFixture::load()
{
    // Both reads are started before the wait, so they share one time limit. qWaitFor() keeps the
    // event loop running, which lets results delivered through events arrive.
    QFuture<void> historyLoad = history.load();
    QFuture<void> eventsLoad = transfers->refresh();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return historyLoad.isFinished() && eventsLoad.isFinished(); }, kStorageChartsFixtureWaitMs));
}

std::unique_ptr<StorageChartsModel> StorageChartsFixture::makeModel()
{
    auto model = std::make_unique<StorageChartsModel>(history, *transfers);
    // The model asks the fixture again each time, so changing now or calendar later also affects a
    // model that already exists.
    model->setClock([this] { return now; });
    model->setCalendar([this] { return calendar; });
    return model;
}

StorageChartsView &StorageChartsFixture::showView(const QSize &size)
{
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new StorageChartsView(history, *transfers, window.get());
    // Clock and calendar are set before the window is shown, so the first loads are already
    // presented in the test's time.
    view->model().setClock([this] { return now; });
    view->model().setCalendar([this] { return calendar; });
    layout->addWidget(view);
    window->resize(size);
    // The earlier refresh times are kept because a test may have called load() already. Checking
    // only that a refresh time exists would then succeed at once, before the reload caused by
    // showing the view.
    const std::optional<QDateTime> historyBefore = history.lastRefresh();
    const std::optional<QDateTime> eventsBefore = transfers->lastRefresh();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Coming on screen reloads both stores.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return history.lastRefresh() && history.lastRefresh() != historyBefore && transfers->lastRefresh()
                && transfers->lastRefresh() != eventsBefore;
        },
        kStorageChartsFixtureWaitMs));
    return *view;
}

void StorageChartsFixture::screenshot(const QString &name)
{
    // Fades and zoom animations have ended.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !view || !view->model().isAnimating(); }, kStorageChartsFixtureWaitMs));
    QTest::qWait(300);
    WidgetChecks::saveScreenshot(*window, name);
}
