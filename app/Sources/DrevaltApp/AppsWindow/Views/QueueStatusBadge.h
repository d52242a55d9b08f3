#pragma once

#include <functional>

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include "AppsWindow/MoveQueueRules.h"

class AppRelocatorEngine;
class QLabel;
class QPushButton;
class QTimer;
class Spinner;

// The small badge at the trailing side of an app's row: waiting (blue), running (orange, its
// phase redrawn once a second while shown) or failed (a red button to Job Insights); hidden
// while the engine holds nothing for the app. Read from the engine at every redraw.
class QueueStatusBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueueStatusBadge)

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kRedrawMs = 1000;

    QueueStatusBadge(AppRelocatorEngine &engine, QString appID, std::function<void()> openJobInsights,
        QWidget *parent = nullptr);

    // What the running badge reads as now; the wall clock unless set.
    void setClock(Clock clock);
    MoveQueueRules::QueueStatus status() const { return m_status; }
    QString text() const;
    // The button the badge stands in; it acts only on the failed badge.
    QPushButton *failedButton() const { return m_failed; }
    // Whether the once-a-second redraw runs: only for a running badge on screen.
    bool isTicking() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void updateTicking();

    AppRelocatorEngine &m_engine;
    QString m_appID;
    Clock m_clock;
    MoveQueueRules::QueueStatus m_status;
    QPushButton *m_failed;
    QWidget *m_pill;
    QLabel *m_symbol;
    Spinner *m_spinner;
    QLabel *m_label;
    QTimer *m_tick;
};

// The faint colour behind an app's row: blue waiting, orange running, red failed; clear otherwise.
QColor queueRowTint(const AppRelocatorEngine &engine, const QString &appID);
