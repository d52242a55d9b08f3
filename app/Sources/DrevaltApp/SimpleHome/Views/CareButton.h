#pragma once

#include <QAbstractButton>
#include <QDateTime>
#include <QStringList>

class FrameTicker;
class HomeScreen;

// The care card's large round button: a glowing blue orb whose light turns and whose sparkles
// pulse, faster while the care routine works, the assistant badge on its upper right and the
// caption under it. A tap runs the plan or, during a run, shows the care sheet. Everything
// moving is drawn from the frame's time alone; frames come only while the button is on screen.
// The hit area is the circle over the whole label.
class CareButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CareButton)

public:
    static constexpr double kOrbSide = 172;
    static constexpr double kHoveredScale = 1.04;

    explicit CareButton(HomeScreen &screen, QWidget *parent = nullptr);

    QString caption() const;
    // The caption's lines as drawn under the orb at the button's width.
    QStringList shownCaptionLines() const;
    // Whether frames are being drawn now.
    bool isAnimating() const;
    // The orb's centre, the circle that takes clicks and hover, and the badge's disc, in the
    // button's coordinates at rest.
    QPointF orbCentre() const;
    bool inHitArea(const QPointF &pos) const;
    QRectF badgeRect() const;
    // The orb's scale at the last frame: 1.04 while hovered, eased out over 0.16 s.
    double hoverScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static constexpr int kCaptionLines = 2;
    // The caption wrapped to `width`, at most kCaptionLines lines, the last one cut if need be.
    QStringList captionLines(double width) const;
    QRectF labelRect() const;
    double captionHeight() const;
    double hoverScaleAt(const QDateTime &now) const;
    void setHovered(bool hovered);
    void paintOrb(QPainter &painter, const QPointF &centre);

    HomeScreen &m_screen;
    FrameTicker *m_ticker = nullptr;
    QDateTime m_frameAt;
    QDateTime m_badgeShownAt;
    // The hover scale's ease: from where it was, towards the new end, since the change.
    double m_scaleFrom = 1;
    double m_scaleTo = 1;
    QDateTime m_scaleChangedAt;
};
