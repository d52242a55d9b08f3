#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QCalendar>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include "Foundation/RuzodaRecords.h"
#include "RuzodaViews/RuzodaCardTexts.h"

class QTimer;
class RuzodaManager;

// The bridge activity window's own state: the device filter, the live range, the chosen day,
// the log filter, the live series the one-second ticker records, the hover and the zoom. Every
// series, figure and text the window draws is derived here afresh on each call from this state
// and the manager's published properties; nothing is cached. Main thread only; no widgets.
class RuzodaActivityState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaActivityState)

public:
    using ActivityEvent = Ruzoda::ActivityEvent;
    using DeviceStatus = Ruzoda::DeviceStatus;
    using LightState = RuzodaCardTexts::LightState;

    static inline const QString kAll = QStringLiteral("all");
    static constexpr int kMaxLiveSamples = 1200;
    static constexpr int kMaxLogRows = 150;
    // A drag pans once it has moved this far.
    static constexpr double kPanMinimumDistance = 10;

    struct Sample {
        QUuid id;
        QDateTime date;
        double rateIn = 0;
        double rateOut = 0;
    };
    struct CumPoint {
        QUuid id;
        QDateTime date;
        double bytesIn = 0;
        double bytesOut = 0;
    };
    struct ItemBucket {
        QUuid id;
        QDateTime start;
        qint64 scraps = 0;
        qint64 files = 0;
    };
    // A closed range of dates.
    struct DateRange {
        QDateTime lower;
        QDateTime upper;
        bool operator==(const DateRange &) const = default;
        double seconds() const;
    };
    // Where the chart's plot lies in the coordinates of the pointer positions, and the dates
    // at its left and right edges.
    struct PlotFrame {
        QRectF rect;
        QDateTime lower;
        QDateTime upper;
    };
    struct Summary {
        double rateIn = 0;
        double rateOut = 0;
        qint64 totalIn = 0;
        qint64 totalOut = 0;
        bool transferring = false;
        std::optional<ActivityEvent> lastTransfer;
        bool showRecentTransfer = false;
        qint64 scrapsInWindow = 0;
        qint64 filesInWindow = 0;
    };
    struct LogRows {
        QList<ActivityEvent> matching;
        QList<ActivityEvent> shown;
        QString query;
    };
    struct DayRange {
        QDateTime earliest;
        QDateTime latest;
    };
    struct Figure {
        QString label;
        QString value;
        bool operator==(const Figure &) const = default;
    };

    struct Options {
        // Now; the system clock when unset.
        std::function<QDateTime()> clock;
        // The user's time zone and calendar: days and times of day are read in them.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        QCalendar calendar = QCalendar(QCalendar::System::Gregorian);
        int tickMs = 1000;
    };

    explicit RuzodaActivityState(RuzodaManager &manager, QObject *parent = nullptr);
    RuzodaActivityState(RuzodaManager &manager, Options options, QObject *parent = nullptr);
    ~RuzodaActivityState() override;

    RuzodaManager &manager() const;
    QDateTime now() const;
    const QTimeZone &timeZone() const;

    // The view's stored state.
    QString selectedDevice() const;
    void setSelectedDevice(const QString &device);
    int rangeSeconds() const;
    void setRangeSeconds(int seconds);
    std::optional<QDateTime> selectedDay() const;
    // Choosing a day also clears the hover; none returns to live (the "Live" button).
    void chooseDay(const QDateTime &day);
    void goLive();
    QString logFilter() const;
    void setLogFilter(const QString &filter);
    const std::map<QString, QList<Sample>> &liveSamples() const;
    std::optional<QDateTime> hoverDate() const;
    std::optional<DateRange> zoomDomain() const;
    std::optional<DateRange> panStartDomain() const;
    std::optional<DateRange> pinchStartDomain() const;
    // The one-second ticker, started by the window; it calls onTick().
    void startTicker();
    bool tickerRunning() const;

    // Actions.
    void onAppear();
    void onTick();
    void recordLiveSamples();
    void appendLiveSample(const QString &key, const QDateTime &date, double rateIn, double rateOut);
    // Gesture handlers: the hover's position (none once the pointer left), the drag's
    // horizontal translation since it began, the pinch's magnification since it began.
    void updateHover(std::optional<QPointF> location, const PlotFrame &frame);
    void panChanged(double translationX, const PlotFrame &frame);
    void panEnded();
    void pinchChanged(double magnification);
    void pinchEnded();
    // The double click on the throughput chart.
    void resetZoom();

    // Derived values.
    QList<DeviceStatus> connectedStatuses() const;
    std::optional<DeviceStatus> selectedStatus() const;
    bool isLive() const;
    std::pair<QDateTime, QDateTime> windowBounds() const;
    QList<Sample> samples() const;
    std::optional<DateRange> sampleDomain() const;
    // The time charts' domain: the zoom, else the samples' span; none: automatic.
    std::optional<DateRange> chartDomain() const;
    QList<CumPoint> cumulativePoints() const;
    QList<ActivityEvent> windowEvents() const;
    QList<ItemBucket> itemBuckets() const;
    Summary summary() const;
    std::optional<Sample> hoveredSample() const;
    LogRows logRows() const;
    DayRange dayRange() const;

    // Texts and conditions of the cards.
    QString headerSubtitle() const;
    QString summaryTitle() const;
    QString summarySubtitle() const;
    LightState light() const;
    QList<Figure> lifetimeFigures() const;
    QString placeholderText() const;
    QString zoomHint() const;
    // "↓ 2 KB/s · ↑ 0 B/s · 14:03:07", or empty when nothing is hovered.
    QString throughputReadout() const;
    // Empty when there is no point.
    QString cumulativeTrailing() const;
    QString itemsTrailing() const;
    QString logCountText(const LogRows &rows) const;
    static QString logEmptyText(const LogRows &rows);
    bool showsDeviceLabel(const ActivityEvent &event) const;
    QString timeText(const QDateTime &date) const;
    QString timeText(double referenceSeconds) const;

    static QString formatRate(double bytesPerSecond);
    static QString byteCount(double bytes);
    // A chart axis's mark texts, all in the one unit of its largest mark, with the fraction
    // digits its marks need ("0.2 KB/s" under "1.2 KB/s", not "200 bytes/s").
    static QStringList axisFigures(const QList<double> &marks, bool perSecond);
    static QString kindSymbol(ActivityEvent::Kind kind);
    enum class Tint { Blue, Green, Orange };
    static Tint kindTint(ActivityEvent::Kind kind);

signals:
    // Any state of this object changed; the window redraws.
    void changed();

private:
    bool eventPassesDevice(const ActivityEvent &event) const;
    std::pair<QDateTime, QDateTime> dayBounds(const QDateTime &day) const;
    QDateTime dateAt(double x, const PlotFrame &frame) const;

    RuzodaManager &m_manager;
    Options m_options;
    QString m_selectedDevice = kAll;
    int m_rangeSeconds = 60;
    std::optional<QDateTime> m_selectedDay;
    QString m_logFilter;
    std::map<QString, QList<Sample>> m_liveSamples;
    std::optional<QDateTime> m_hoverDate;
    std::optional<DateRange> m_zoomDomain;
    std::optional<DateRange> m_panStartDomain;
    std::optional<DateRange> m_pinchStartDomain;
    QTimer *m_ticker = nullptr;
};
