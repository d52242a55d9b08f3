#pragma once

#include <memory>

#include <QChartView>
#include <QList>
#include <QRectF>
#include <QStringList>

#include "RuzodaViews/RuzodaActivityState.h"

class QDateTimeAxis;
class QGraphicsRectItem;
class QLineSeries;
class QValueAxis;
class ValueAxisLabels;

// The items per time bucket: scraps in purple with files stacked above them in orange, one bar
// per bucket at its start on a date axis. Qt's bar series only stand on category axes, so the
// bars are items of our own over the plot.
class ActivityItemsChart final : public QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityItemsChart)

public:
    explicit ActivityItemsChart(QWidget *parent = nullptr);
    ~ActivityItemsChart() override;

    void setBuckets(const QList<RuzodaActivityState::ItemBucket> &buckets);

    // The drawn bars in this view's coordinates, bottom segment first per bucket; a segment of
    // zero height is not drawn.
    struct Bar {
        QRectF scraps;
        QRectF files;
    };
    QList<Bar> bars() const;
    QStringList valueLabels() const;
    QDateTimeAxis *dateAxis() const;

private:
    void placeBars();

    QDateTimeAxis *m_dates = nullptr;
    QValueAxis *m_values = nullptr;
    QLineSeries *m_carrier = nullptr;
    std::unique_ptr<ValueAxisLabels> m_labels;
    QList<RuzodaActivityState::ItemBucket> m_buckets;
    QList<std::pair<QGraphicsRectItem *, QGraphicsRectItem *>> m_items;
};
