#pragma once

#include <QWidget>

#include "RuzodaViews/RuzodaActivityState.h"

class ActivityItemsChart;
class ActivityLogList;
class ActivityTimeChart;
class ChartLegend;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class RuzodaManager;
class TrafficLight;

// The "Ruzoda Activity" window's content: the header bar with the device, day and range
// controls, the device summary, the throughput, cumulative and items charts and the activity
// log. Everything it shows comes from its state, redrawn on every change of the state or of
// the manager's published properties. The state's one-second ticker runs from the first view
// made on it for as long as the state lives.
class RuzodaActivityView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaActivityView)

public:
    static constexpr QSize kMinimumSize { 800, 640 };
    // A pinch with no change for this long has ended.
    static constexpr int kPinchEndMs = 350;

    explicit RuzodaActivityView(QWidget *parent = nullptr);
    RuzodaActivityView(RuzodaManager &manager, RuzodaActivityState::Options options, QWidget *parent = nullptr);
    // On a state that outlives the view: a view made anew on it shows the device, day, range,
    // zoom, filter and live series the user left.
    explicit RuzodaActivityView(RuzodaActivityState &state, QWidget *parent = nullptr);
    ~RuzodaActivityView() override;

    RuzodaActivityState &state() const;
    ActivityTimeChart &throughputChart() const;
    ActivityTimeChart &cumulativeChart() const;
    ActivityItemsChart &itemsChart() const;
    ActivityLogList &logList() const;
    QScrollArea &scrollArea() const;
    // Draws the state now instead of at the next turn of the event loop.
    void redrawNow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildSummary();
    QWidget *buildThroughput();
    QWidget *buildCumulative();
    QWidget *buildItems();
    QWidget *buildLog();
    void wireGestures();
    void scheduleRedraw();
    void redraw();
    void redrawHeader();
    void redrawSummary();
    void redrawCharts();
    void redrawLog();
    void releaseShown();

    RuzodaManager &m_manager;
    RuzodaActivityState *m_state = nullptr;
    QTimer *m_redraw = nullptr;
    QTimer *m_pinchEnd = nullptr;
    double m_pinch = 1.0;
    bool m_pinching = false;
    bool m_panning = false;
    // The charts and the log were emptied while the window was away; the next show refills them.
    bool m_released = false;

    QScrollArea *m_scroll = nullptr;
    QLabel *m_headerSubtitle = nullptr;
    QComboBox *m_devicePicker = nullptr;
    QDateEdit *m_dayPicker = nullptr;
    QPushButton *m_liveButton = nullptr;
    QWidget *m_rangeControl = nullptr;
    QButtonGroup *m_rangeGroup = nullptr;

    TrafficLight *m_light = nullptr;
    QLabel *m_summaryTitle = nullptr;
    QLabel *m_summarySubtitle = nullptr;
    QWidget *m_tiles = nullptr;
    QLabel *m_receivingValue = nullptr;
    QLabel *m_sendingValue = nullptr;
    QWidget *m_transferLine = nullptr;
    QLabel *m_transferSymbol = nullptr;
    QLabel *m_transferText = nullptr;
    QList<std::pair<QLabel *, QLabel *>> m_figures;

    QLabel *m_throughputTrailing = nullptr;
    QWidget *m_throughputBody = nullptr;
    ActivityTimeChart *m_throughput = nullptr;
    QLabel *m_zoomHint = nullptr;
    QLabel *m_throughputPlaceholder = nullptr;
    QLabel *m_cumulativeTrailing = nullptr;
    QWidget *m_cumulativeBody = nullptr;
    ActivityTimeChart *m_cumulative = nullptr;
    QLabel *m_cumulativePlaceholder = nullptr;
    QLabel *m_itemsTrailing = nullptr;
    QWidget *m_itemsBody = nullptr;
    ActivityItemsChart *m_items = nullptr;
    QLabel *m_itemsPlaceholder = nullptr;

    QLineEdit *m_logFilter = nullptr;
    QLabel *m_logCount = nullptr;
    ActivityLogList *m_log = nullptr;
    QLabel *m_logEmpty = nullptr;
};
