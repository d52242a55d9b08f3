#pragma once

#include <functional>

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include "RuzodaViews/RuzodaCardTexts.h"

class AnchoredPopover;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class RuzodaDeviceDetails;
class RuzodaManager;
class TrafficLight;

// The home card of the paired bridge devices: which device the link is about, its light and
// state line, and Pause or Resume for sharing. It keeps no bridge state: every change the
// manager publishes redraws it, and while it is on screen it asks for a status refresh every
// two seconds. Its chevron opens the device details in a popover under it. With no remembered devices, or the bridge off, it hides and takes no row.
class RuzodaDeviceCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaDeviceCard)

public:
    struct Options {
        // Now; the system clock when unset.
        std::function<QDateTime()> clock;
        int refreshMs = 2000;
        int redrawMs = 10000;
        int actionPendingMs = 1200;
    };

    explicit RuzodaDeviceCard(RuzodaManager &manager, QWidget *parent = nullptr);
    RuzodaDeviceCard(RuzodaManager &manager, Options options, QWidget *parent = nullptr);
    ~RuzodaDeviceCard() override;

    RuzodaManager &manager() const;
    // What the last redraw showed.
    const RuzodaCardTexts::CardState &shown() const;
    bool actionPending() const;
    // The details popover is open.
    bool showDetails() const;
    void setShowDetails(bool show);
    // The open popover's panel, or none.
    RuzodaDeviceDetails *details() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void redraw();
    void runPauseOrResume(bool pause);
    QDateTime now() const;
    void drawChevron();

    RuzodaManager &m_manager;
    Options m_options;
    RuzodaCardTexts::CardState m_state;
    bool m_actionPending = false;
    TrafficLight *m_light = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_resume = nullptr;
    QWidget *m_pending = nullptr;
    QWidget *m_waiting = nullptr;
    QLabel *m_waitingText = nullptr;
    QToolButton *m_chevron = nullptr;
    QPointer<AnchoredPopover> m_popover;
    QTimer *m_refresh = nullptr;
    QTimer *m_redraw = nullptr;
    QTimer *m_pendingReset = nullptr;
};
