#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "Charts/ChartTimeRange.h"
#include "Charts/HistorySnapshot.h"
#include "Foundation/TransferEvent.h"

class HistoryStore;
class QVariantAnimation;
class TransferEventStore;

// The state of the storage charts window and everything its cards show, derived from the
// history and transfer stores on every read: nothing is cached, so a store's change is seen
// at the next redraw. The handlers are the two time charts' reactions to the pointer; both
// charts read one model, so they share the cursor and the zoom.
class StorageChartsModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageChartsModel)

public:
    using Clock = std::function<QDateTime()>;
    using CalendarSource = std::function<ChartCalendar()>;
    // The date under a fraction of a chart's width, or none.
    using DateAt = std::function<std::optional<QDateTime>(double fraction)>;

    struct DateSpan {
        QDateTime lower;
        QDateTime upper;
        friend bool operator==(const DateSpan &, const DateSpan &) = default;
    };

    struct SavedScale {
        QString unit;
        double divisor = 1e6;
        bool inGB = false;
        double lower = 0;
        double upper = 1;
        friend bool operator==(const SavedScale &, const SavedScale &) = default;
    };

    struct TransferTotals {
        QList<DailyServiceTotals> days;
        QList<TransferService> services;
        QString unit;
        double divisor = 1e6;
        bool inGB = false;
    };

    struct TopDirectories {
        QList<QPair<QString, qint64>> entries;
        double scale = 1;
    };

    // The drag-zoom and double-click reset durations.
    static constexpr int kZoomMilliseconds = 220;
    static constexpr int kResetMilliseconds = 200;
    // A drag over at most this share of the width is a click.
    static constexpr double kDragThreshold = 0.02;
    static constexpr int kMinimumZoomSeconds = 3600;
    static constexpr int kTransferDays = 30;
    static constexpr int kTopDirectoryCount = 10;

    StorageChartsModel(HistoryStore &history, TransferEventStore &transfers, QObject *parent = nullptr);
    ~StorageChartsModel() override;

    // For tests: the time and the calendar the ranges are computed in.
    void setClock(Clock clock);
    void setCalendar(CalendarSource calendar);

    HistoryStore &history() const;
    TransferEventStore &transfers() const;
    QDateTime now() const;
    ChartCalendar calendar() const;

    ChartTimeRange range() const;
    const std::optional<QDateTime> &zoomStart() const;
    const std::optional<QDateTime> &zoomEnd() const;
    bool isZoomed() const;
    const std::optional<std::pair<double, double>> &dragSelection() const;
    const std::optional<QDateTime> &hoverDate() const;

    // Any pick, the selected range included, drops the zoom.
    void selectRange(ChartTimeRange range);
    // The "Reset zoom" button: at once, the band left alone.
    void clearZoom();

    // The interaction handlers.
    void handleHover(std::optional<double> fraction, const DateAt &dateAt);
    void handlePan(double delta);
    void handleMagnify(double magnification);
    void resetZoomAnimated();
    void handleDragChanged(double start, double current, double width);
    void handleDragEnded(double start, double end, const DateAt &dateAt);

    // What the time charts draw now: xDomain(), or on its way there while a zoom animates.
    std::optional<DateSpan> shownDomain() const;
    bool isAnimating() const;

    // The derived values, over the stores' current content.
    std::optional<DateSpan> xDomain() const;
    QList<HistorySnapshot> filteredSnapshots() const;
    std::optional<HistorySnapshot> nearestSnapshot(const QDateTime &date) const;
    std::optional<HistorySnapshot> cursorSnapshot() const;
    double nvmeScale() const;
    SavedScale savedScale() const;
    TransferTotals dailyTotals(TransferDirection direction) const;
    TopDirectories topDirectories() const;
    QString headerCaption() const;
    QString freeSpaceCaption() const;

    // The same, as pure functions of their inputs.
    static std::optional<DateSpan> xDomain(const QList<HistorySnapshot> &snapshots,
        ChartTimeRange range,
        const std::optional<QDateTime> &zoomStart,
        const std::optional<QDateTime> &zoomEnd,
        const QDateTime &now,
        const ChartCalendar &calendar);
    static QList<HistorySnapshot> filtered(const QList<HistorySnapshot> &snapshots, const std::optional<DateSpan> &domain);
    static std::optional<HistorySnapshot> nearest(const QList<HistorySnapshot> &filtered, const QDateTime &date);
    static double nvmeScale(const QList<HistorySnapshot> &filtered);
    static SavedScale savedScale(const QList<HistorySnapshot> &filtered);
    // The unit of a transfer card from its days.
    static TransferTotals transferTotals(QList<DailyServiceTotals> days, QList<TransferService> services);
    static TopDirectories topDirectories(const std::optional<HistorySnapshot> &latest);

Q_SIGNALS:
    // The range, the zoom or a store changed: the charts redraw.
    void changed();
    void cursorChanged();
    void dragSelectionChanged();

private:
    void setZoom(const QDateTime &lower, const QDateTime &upper);
    void animate(const std::optional<DateSpan> &from, int milliseconds);
    void stopAnimation();

    HistoryStore &m_history;
    TransferEventStore &m_transfers;
    Clock m_clock;
    CalendarSource m_calendar;
    ChartTimeRange m_range = ChartTimeRange::Mo1;
    std::optional<QDateTime> m_zoomStart;
    std::optional<QDateTime> m_zoomEnd;
    std::optional<std::pair<double, double>> m_dragSelection;
    std::optional<QDateTime> m_hoverDate;
    QVariantAnimation *m_animation = nullptr;
    std::optional<DateSpan> m_animatedFrom;
    double m_progress = 1;
};
