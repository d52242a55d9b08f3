#pragma once

#include <QWidget>

// The home card of the paired bridge devices: link state, pausing and resuming sharing, device
// details. Made with the bridge it observes and its two view-local flags.
class RuzodaDeviceCard : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaDeviceCard)

public:
    using QWidget::QWidget;
    ~RuzodaDeviceCard() override = default;
};
