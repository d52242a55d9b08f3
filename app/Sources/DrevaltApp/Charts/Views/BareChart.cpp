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
    // The view lets go of the chart it was made with but does not delete it: left alone, that
    // chart and its title's text document stayed behind each time a view was made.
    QChart *made = view.chart();
    view.setChart(chart);
    delete made;
    return chart;
}

} // namespace BareChart
