#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class HoverScale;
class PressBounceStyle;

// A round button of the curtain's filter bar: a symbol on a disc (or, in its tall form, on a
// rounded bar), with an optional slash, growing under the pointer and bouncing when pressed.
// The widget leaves room around its face for the hover growth.
class CurtainFilterButton final : public QAbstractButton
{
    Q_OBJECT

public:
    struct Look {
        QString symbol;
        double symbolSize = 12.88;
        QColor fill;
        QColor tint = Qt::white;
        bool slash = false;
        // Zero for the round form: the tall form's face is this wide and as high as the widget.
        double tallWidth = 0;
    };

    static constexpr double kFace = 28;
    static constexpr int kSide = 32;

    CurtainFilterButton(double hoverScale, QWidget *parent = nullptr);

    const Look &look() const;
    void setLook(const Look &look);
    const HoverScale &hover() const;
    const PressBounceStyle &bounce() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Look m_look;
    HoverScale *m_hover;
    PressBounceStyle *m_bounce;
};
