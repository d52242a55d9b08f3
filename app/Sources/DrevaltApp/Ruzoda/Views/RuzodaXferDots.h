#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The transfer state of a scrap sent or received over the bridge: three stacked lamps (red,
// yellow, green) in a capsule on a translucent plate, with a tooltip. Red lights for "failed"
// and "shadow", yellow for "sending", green for "sent"; any other text lights none.
class RuzodaXferDots final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kDimOpacity = 0.16;
    static constexpr int kMargin = 3;

    RuzodaXferDots(const QString &state, int width, int segmentHeight, QWidget *parent = nullptr);

    QString state() const;
    void setState(const QString &state);
    // The opacity of each lamp, top to bottom.
    qreal opacity(int segment) const;
    static QString tooltipFor(const QString &state);
    static QColor segmentColour(int segment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_state;
    int m_width;
    int m_segmentHeight;
};
