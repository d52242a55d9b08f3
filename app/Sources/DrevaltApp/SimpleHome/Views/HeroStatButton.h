#pragma once

#include <QAbstractButton>
#include <QString>

class QVariantAnimation;

// A clickable figure of the hero area: a small symbol and a large value on one line, a caption
// under them and a tooltip saying what a click does, on a translucent rounded face that lifts
// while the pointer is over it. The whole face takes clicks and hover, its empty parts too;
// the tile only draws what it is given and clicks.
class HeroStatButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeroStatButton)

public:
    static constexpr int kMinimumWidth = 132;
    static constexpr int kMinimumHeight = 74;
    // Room around the face for its shadow and its lift, left and right and above and below.
    static constexpr int kShadowMarginX = 5;
    static constexpr int kShadowMarginY = 4;

    HeroStatButton(const QString &icon,
        const QString &value,
        const QString &title,
        const QString &hint,
        QWidget *parent = nullptr);

    // New texts; the hint is the tooltip.
    void setValue(const QString &value);
    const QString &value() const;
    const QString &title() const;
    const QString &icon() const;
    bool isHovered() const;
    // How far the face has lifted: 0 at rest, 1 hovered, briefly past either on the spring.
    double lift() const;

    // A figure that does not fit shrinks down to this share of its size before it is cut: the
    // tiles of the home's hero row get less room than their ideal where fonts run wide, and a
    // time such as "15 min. ago" must still read whole there.
    static constexpr double kMinimumValueScale = 0.6;
    // How the value fits `width`: drawn at `scale` of its size (down to kMinimumValueScale), then elided.
    struct ValueFit {
        double scale = 1;
        QString shown;
    };
    static ValueFit fitValue(const QString &value, const QFont &font, double width);
    // The caption as drawn in `width`, elided.
    static QString fitTitle(const QString &title, const QFont &font, double width);
    // The face inside the widget: the rectangle that is drawn and takes clicks.
    QRectF faceRect() const;
    // The value and the caption as the face draws them now.
    ValueFit shownValue() const;
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    double textWidth() const;

    QString m_icon;
    QString m_value;
    QString m_title;
    bool m_hovered = false;
    double m_lift = 0;
    QVariantAnimation *m_spring = nullptr;
};
