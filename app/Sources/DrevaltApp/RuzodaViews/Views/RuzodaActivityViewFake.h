#pragma once

#include <QWidget>

// Stands in for the bridge activity view until it is built.
class RuzodaActivityViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuzodaActivityViewFake)

public:
    explicit RuzodaActivityViewFake(QWidget *parent = nullptr);
};
