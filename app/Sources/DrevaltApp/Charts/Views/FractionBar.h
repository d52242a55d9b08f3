#pragma once

#include <QBrush>
#include <QWidget>

// A rounded track across the full width with a rounded fill from the leading edge over a
// fraction of it.
class FractionBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FractionBar)

public:
    FractionBar(int height, double radius, const QBrush &track, const QBrush &fill, QWidget *parent = nullptr);
    ~FractionBar() override;

    // Clamped to 0…1; a value that is not a number counts as 0.
    void setFraction(double fraction);
    double fraction() const;
    // The fill's width in points at the current width.
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius = 0;
    QBrush m_track;
    QBrush m_fill;
    double m_fraction = 0;
};
