#pragma once

#include <memory>
#include <optional>

#include <QChartView>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QStringList>

#include "RuzodaViews/RuzodaActivityState.h"

class ChartInteractionLayer;
class QAreaSeries;
class QDateTimeAxis;
class QGraphicsLineItem;
class QLineSeries;
class QValueAxis;
class ValueAxisLabels;

// One of the activity window's two time charts: received in blue and sent in green over a date
// axis. The throughput chart draws rates as splines, with a rule at the hovered time and the
// input layer over it; the cumulative chart draws byte counts as straight lines with the
// received area filled. Both take the domain they are given, else their points' own span.
class ActivityTimeChart final : public QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityTimeChart)

public:
    enum class Kind { Throughput, Cumulative };

    ActivityTimeChart(Kind kind, int height, QWidget *parent = nullptr);
    ~ActivityTimeChart() override;

    // x: milliseconds since 1970; y: bytes per second or bytes.
    void setPoints(const QList<QPointF> &received, const QList<QPointF> &sent);
    void setDomain(const std::optional<RuzodaActivityState::DateRange> &domain);
    void setRule(const std::optional<QDateTime> &at);

    // The plot in this view's coordinates (those of the input layer) with the dates at its
    // two edges.
    RuzodaActivityState::PlotFrame plotFrame() const;
    // None on the cumulative chart.
    ChartInteractionLayer *interactionLayer() const;
    QDateTimeAxis *dateAxis() const;
    QStringList valueLabels() const;
    QLineSeries *receivedLine() const;
    QLineSeries *sentLine() const;
    QAreaSeries *receivedArea() const;
    bool ruleShown() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyDomain();
    void applyValues();
    void placeRule();

    Kind m_kind;
    QDateTimeAxis *m_dates = nullptr;
    QValueAxis *m_values = nullptr;
    std::unique_ptr<ValueAxisLabels> m_labels;
    QLineSeries *m_received = nullptr;
    QLineSeries *m_sent = nullptr;
    QLineSeries *m_areaUpper = nullptr;
    QAreaSeries *m_area = nullptr;
    QGraphicsLineItem *m_rule = nullptr;
    ChartInteractionLayer *m_layer = nullptr;
    QList<QPointF> m_receivedPoints;
    QList<QPointF> m_sentPoints;
    std::optional<RuzodaActivityState::DateRange> m_domain;
    std::optional<QDateTime> m_ruleAt;
};
