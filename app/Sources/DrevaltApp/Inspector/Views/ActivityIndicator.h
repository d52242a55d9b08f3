#pragma once

#include <QWidget>

class QTimer;

// A small circular activity indicator: an arc turning while the widget is shown.
class ActivityIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityIndicator)

public:
    explicit ActivityIndicator(int side, QWidget *parent = nullptr);

    // The arc of a frame, for painting one in a list row.
    static void paintArc(QPainter &painter, const QRectF &box, const QColor &colour, int angle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_angle = 0;
};
