#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "SimpleHome/GaugeFigures.h"

// One narrow vertical gauge: the percentage over a capsule that fills from the bottom in the
// volume's colour, the short name under it, the figures as a tooltip and, while the pointer
// rests on it, as a small card above it. Display only: clicks do nothing.
class StorageGauge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageGauge)

public:
    StorageGauge(const QColor &tint, double barWidth, double barHeight, QWidget *parent = nullptr);
    ~StorageGauge() override;

    void setReading(const GaugeReading &reading);
    const GaugeReading &reading() const;
    bool isHovered() const;
    // The hover card while it shows.
    QWidget *detailCard() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void placeCard();
    // Keeps the card over the gauge when the gauge or anything around it moves.
    void positionCard();
    QRectF barRect() const;

    GaugeReading m_reading;
    QColor m_tint;
    double m_barWidth;
    double m_barHeight;
    bool m_hovered = false;
    double m_scale = 1;
    QPointer<QWidget> m_card;
};
