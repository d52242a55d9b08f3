#pragma once

#include <QWidget>

class QVariantAnimation;

// An indeterminate progress spinner: a turning arc, `diameter` pixels across.
class Spinner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Spinner)

public:
    explicit Spinner(int diameter, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QSize sizeHint() const override;

    // Paints a spinner at this angle into a box; for buttons that draw their own.
    static void paint(QPainter &painter, const QRectF &box, double angle, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_colour;
    QVariantAnimation *m_turn = nullptr;
};
