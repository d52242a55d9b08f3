#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QEasingCurve>
#include <QMargins>
#include <QWidget>

#include "SimpleHome/InfoAnchorsKey.h"

class CareClock;
class FrameTicker;
class QAbstractButton;
class QVariantAnimation;

// A feature card of the home screen: a tinted icon tile, a title and a wrapping subtitle; a
// click opens the feature. It may carry a count badge over its top-trailing corner with an
// action of its own, and an info button at its bottom-trailing corner whose bounds it reports
// under its key. The cloud style draws clouds drifting through the background, from the
// clock's time alone, and a large breathing badge. The widget leaves room around the card for
// the badge's overhang, the lift and the shadow.
class SimpleFeatureChip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleFeatureChip)

public:
    // As the host gives them; the chip never changes them except isInfoOpen, which the host flips.
    struct Inputs {
        QString symbol;
        QColor tint;
        QString title;
        QString subtitle;
        std::function<void()> action;
        std::optional<QString> badge;
        // Empty: the badge runs `action`.
        std::function<void()> badgeAction;
        bool cloudStyle = false;
        // None: no info button and no anchor.
        std::optional<QString> info;
        QString infoID;
        bool isInfoOpen = false;
        std::function<void(bool)> onInfoHover;
        std::function<void()> onInfoTap;
    };

    static constexpr QMargins kOverhang { 12, 16, 12, 14 };
    static constexpr double kMinimumHeight = 112;
    static constexpr int kPressReleaseMs = 130;
    static constexpr int kBusyMs = 1300;
    static constexpr double kPressedScale = 0.93;
    static constexpr double kHoveredScale = 1.035;
    static constexpr double kHoverLift = 3;

    // Null clock: the system's.
    explicit SimpleFeatureChip(Inputs inputs, CareClock *clock = nullptr, QWidget *parent = nullptr);

    const Inputs &inputs() const;
    void setInfoOpen(bool open);

    bool isHovered() const;
    bool isPressed() const;
    bool isBusy() const;
    bool isPulsing() const;
    bool isBadgeHovered() const;
    // The scale and lift the chip is heading for: pressed wins over hovered for the scale.
    double scale() const;
    double lift() const;
    // The badge's scale and opacity now.
    double badgeScale() const;
    double badgeOpacity() const;

    // The card at rest, in the widget's coordinates.
    QRectF cardRect() const;
    QAbstractButton *badgeButton() const;
    QAbstractButton *infoButton() const;
    // The clouds' centres in the card at `now`.
    QList<QPointF> cloudCentres(const QDateTime &now) const;
    const FrameTicker &ticker() const;

    // The info button's bounds under the chip's key, in `overlay`'s coordinates; empty without info.
    InfoAnchorsKey::Value infoAnchor(const QWidget &overlay) const;
    // Every chip's anchor among `container`'s children merged in sibling order.
    static InfoAnchorsKey::Value infoAnchors(const QWidget &container, const QWidget &overlay);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The info button moved on screen: the host reads the anchors again.
    void infoAnchorChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void click();
    void setHovered(bool hovered);
    void setPressed(bool pressed);
    void restartMotion(int durationMs, QEasingCurve::Type curve);
    void placeButtons();
    QTransform cardTransform() const;
    void paintCard(QPainter &painter, const QRectF &card);
    void paintClouds(QPainter &painter, const QRectF &card);
    void paintTile(QPainter &painter, const QRectF &tile);

    Inputs m_inputs;
    CareClock &m_clock;
    FrameTicker *m_ticker = nullptr;
    QAbstractButton *m_badge = nullptr;
    QAbstractButton *m_info = nullptr;
    QVariantAnimation *m_motion = nullptr;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_busy = false;
    bool m_pulsing = false;
    bool m_badgeHovered = false;
    bool m_mouseDown = false;
    QDateTime m_pulseStart;
    // The drawn scale and lift, which the motion moves towards scale() and lift().
    double m_drawnScale = 1;
    double m_drawnLift = 0;
    double m_fromScale = 1;
    double m_fromLift = 0;
};
