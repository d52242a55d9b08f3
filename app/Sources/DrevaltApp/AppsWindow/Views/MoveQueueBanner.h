#pragma once

#include <functional>

#include <QWidget>

class AppRelocatorEngine;
class QLabel;
class QPushButton;
class Spinner;

// The full-width band under the window's bars while the move engine works, and after a batch
// with failures until the next one starts, followed by its own divider. It keeps nothing of its
// own: every redraw reads the engine. A click reports the busy flag and failure count it was
// drawn with.
class MoveQueueBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoveQueueBanner)

public:
    using Tapped = std::function<void(bool isBusy, int batchFailed)>;
    using Action = std::function<void()>;

    MoveQueueBanner(AppRelocatorEngine &engine, Tapped tapped, Action viewDetails, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *counterLabel() const { return m_counter; }
    QLabel *failedCountLabel() const { return m_failedCount; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *hintLabel() const { return m_hint; }
    QLabel *percentLabel() const { return m_percent; }
    QPushButton *viewDetailsButton() const { return m_viewDetails; }
    // The band itself, without the divider under it.
    QWidget *band() const { return m_band; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    AppRelocatorEngine &m_engine;
    Tapped m_tapped;
    QWidget *m_band;
    QWidget *m_progress;
    Spinner *m_spinner;
    QLabel *m_title;
    QLabel *m_counter;
    QLabel *m_failedCount;
    QWidget *m_failure;
    QLabel *m_warning;
    QLabel *m_summary;
    QLabel *m_hint;
    QLabel *m_percent;
    QPushButton *m_viewDetails;
    bool m_drawnBusy = false;
    int m_drawnFailed = 0;
};
