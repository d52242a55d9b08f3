#pragma once

#include <memory>
#include <ostream>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include "Charts/ChartTimeRange.h"
#include "Charts/HistorySnapshot.h"
#include "Charts/HistoryStore.h"
#include "Charts/StorageChartsModel.h"
#include "Foundation/TransferEventStore.h"
#include "Support/TempHome.h"

class StorageChartsView;

// Times in failure messages.
inline void PrintTo(const QDateTime &time, std::ostream *os)
{
    *os << time.toString(Qt::ISODateWithMs).toStdString();
}

// A home of its own with a history file and a transfer-event file, the real stores over them
// and a clock and calendar the test sets; models and windows made here read them.
class StorageChartsFixture
{
public:
    StorageChartsFixture();
    ~StorageChartsFixture();

    static HistorySnapshot snapshot(const QDateTime &ts,
        qint64 internalFree = 200,
        qint64 nvmeFree = 800,
        qint64 nvmeTotal = 1000,
        qint64 savedBytes = 0,
        const QMap<QString, qint64> &dirsMB = {});
    // `count` hourly samples ending at `newest`, oldest first; internal free space falls by
    // one gigabyte every six hours from 300, the drive's rises by one a day from 600, and
    // the savings grow by 40 MB an hour.
    static QList<HistorySnapshot> hourly(int count, const QDateTime &newest);
    static TransferEvent event(const QDateTime &ts, TransferService service, TransferDirection direction, qint64 bytes);

    // The history file, one line per sample, as the writer writes it.
    void writeHistory(const QList<HistorySnapshot> &samples) const;
    void writeHistoryBytes(const QByteArray &bytes) const;
    // The transfer-event file, one line per event.
    void writeEvents(const QList<TransferEvent> &events) const;
    // Both stores read their files; returns once both have published.
    void load();

    // A model over the stores on this fixture's clock and calendar.
    std::unique_ptr<StorageChartsModel> makeModel();

    // The window in a top-level of its own, shown, its first loads published.
    StorageChartsView &showView(const QSize &size = QSize(820, 640));
    void screenshot(const QString &name);

    TempHome home;
    QDateTime now;
    ChartCalendar calendar;
    HistoryStore history;
    std::unique_ptr<TransferEventStore> transfers;
    std::unique_ptr<QWidget> window;
    StorageChartsView *view = nullptr;
};
