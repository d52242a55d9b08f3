#include "Charts/Views/BareChart.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>

using namespace Qt::StringLiterals;

namespace BareChart
{

QChart *install(QChartView &view, const QMargins &margins)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setRenderHint(QPainter::Antialiasing);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setBackgroundBrush(Qt::NoBrush);
    view.setStyleSheet(u"background: transparent"_s);
    auto *chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(margins);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    view.setChart(chart);
    return chart;
}

} // namespace BareChart
