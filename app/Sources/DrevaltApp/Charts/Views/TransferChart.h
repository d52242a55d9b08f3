#pragma once

#include <memory>

#include <QList>
#include <QStringList>
#include <QWidget>

#include "Charts/StorageChartsModel.h"

class ChartLegend;
class QBarCategoryAxis;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QStackedBarSeries;
class QLineSeries;
class QValueAxis;
class ValueAxisLabels;

// The data that left (or came back to) the boot disk per day over the last 30 days, stacked
// per feature in the features' order, with a legend of the features that moved anything. A
// direction with no transfers shows its symbol and a sentence instead.
class TransferChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferChart)

public:
    static constexpr int kHeight = 220;
    static constexpr int kEmptyHeight = 120;

    TransferChart(TransferDirection direction, QWidget *parent = nullptr);
    ~TransferChart() override;

    // Draws the card's totals (days of the window from `since` to `until`, local days).
    void setTotals(const StorageChartsModel::TransferTotals &totals, const QDateTime &since, const QDateTime &until);

    bool showsEmptyBlock() const;
    QString emptyText() const;
    QStringList legendLabels() const;
    QStringList axisLabels() const;
    QStackedBarSeries *bars() const;
    QBarCategoryAxis *dayAxis() const;

private:
    TransferDirection m_direction;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_chartPage = nullptr;
    QChartView *m_view = nullptr;
    QStackedBarSeries *m_bars = nullptr;
    QBarCategoryAxis *m_days = nullptr;
    QDateTimeAxis *m_dates = nullptr;
    QLineSeries *m_dateCarrier = nullptr;
    QValueAxis *m_values = nullptr;
    std::unique_ptr<ValueAxisLabels> m_labels;
    ChartLegend *m_legend = nullptr;
};
