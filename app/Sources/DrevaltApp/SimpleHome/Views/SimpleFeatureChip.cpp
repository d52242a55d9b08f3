/*
 * Shows a feature as a clickable card with a symbol tile, a title and a wrapped subtitle, plus
 * optional badge and info buttons that are child widgets. Hover and press set the target scale and
 * lift; an animation moves the drawn values towards them, and cardTransform() applies those to the
 * painted card and to the buttons' positions alike. A click shows the pressed look and a spinner,
 * queues the action and lets the clock end both effects. The frame ticker repaints the moving
 * parts: the clouds, the badge's pulse and the spinner.
 */
#include "SimpleHome/Views/SimpleFeatureChip.h"

#include <cmath>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include "Platform/Views/SymbolImage.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/CardGeometry.h"
#include "Foundation/Views/CardPalette.h"
#include "SimpleHome/Views/CardText.h"
#include "SimpleHome/Views/FrameTicker.h"
#include "Foundation/Views/PressBounceStyle.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

constexpr double kChipPadding = 14;
constexpr double kChipRadius = 14;
constexpr double kTileSide = 34;
// The symbol is 15 pixels wide with 6 on each side, 27 in all. ChipInfoButton::paintEvent() takes
// the 6 off again; they leave room for the shadow and for the larger symbol of the open state.
constexpr double kInfoSide = 15 + 2 * 6;
// badgeScale() and badgeOpacity() share this value and the same start time, so size and opacity
// breathe in step.
constexpr int kPulseMs = 1200;

QFont chipTitleFont()
{
    return CardPalette::font(13, QFont::DemiBold);
}

QFont chipSubtitleFont()
{
    return CardPalette::font(11, QFont::Normal);
}

QPainterPath chipOutline(const QRectF &card)
{
    QPainterPath path;
    path.addRoundedRect(card, kChipRadius, kChipRadius);
    return path;
}

// The count badge: a gradient disc with the count, and in the cloud style a link glyph too.
class ChipBadge final : public QAbstractButton
{
public:
    // The badge keeps a reference to its chip and reads tint, count, scale and opacity from it at
    // every paint. The chip therefore has to call update() on the badge when one of them changes.
    ChipBadge(const SimpleFeatureChip &chip, QWidget *parent)
        : QAbstractButton(parent)
        , m_chip(chip)
        , m_bounce(new PressBounceStyle(this, PressBounceStyle::kPressedScale))
    {
        setObjectName(u"ChipBadge"_s);
        setToolTip(u"Manage connected accounts"_s);
        setFocusPolicy(Qt::NoFocus);
        // The size is fixed here for good; placeButtons() reads it back through width().
        const int side = chip.inputs().cloudStyle ? 56 : 30;
        setFixedSize(side, side);
    }

    const PressBounceStyle &bounce() const
    {
        return *m_bounce;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SimpleFeatureChip::Inputs &in = m_chip.inputs();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The press bounce and the chip's badge scale act on the same painter one after the other,
        // so they multiply, and everything drawn below follows both.
        m_bounce->apply(painter);
        PressBounceStyle::scaleAbout(painter, rect(), m_chip.badgeScale());
        painter.setOpacity(m_chip.badgeOpacity());
        // Room inside the square for the shadow.
        const QRectF disc = QRectF(rect()).adjusted(3, 2, -3, -4);
        QPainterPath circle;
        circle.addEllipse(disc);
        const double glow = m_chip.isBadgeHovered() ? 0.6 : 0.4;
        CardPalette::paintSoftShadow(painter, circle, CardPalette::withAlpha(in.tint, glow),
            m_chip.isBadgeHovered() ? 6 : (in.cloudStyle ? 3.5 : 2), QPointF(0, 2));
        QLinearGradient fill(disc.topLeft(), disc.bottomRight());
        fill.setColorAt(0, in.tint);
        fill.setColorAt(1, CardPalette::withAlpha(in.tint, 0.78));
        painter.fillPath(circle, fill);
        // The outline is inset by half the pen width so that the whole stroke stays within the
        // disc: a ring of 2 is drawn on a path 1 pixel inside and covers the outer 2 pixels. In
        // the plain style it has the window's colour, which sets the badge apart from the card.
        const double ring = in.cloudStyle ? 1.5 : 2;
        QPainterPath inner;
        inner.addEllipse(disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        painter.strokePath(inner, QPen(in.cloudStyle ? CardPalette::withAlpha(Qt::white, 0.65) : palette().color(QPalette::Window), ring));

        painter.setPen(Qt::white);
        painter.setFont(CardPalette::font(in.cloudStyle ? 21 : 13, QFont::Bold));
        const QString count = in.badge.value_or(QString());
        if (!in.cloudStyle) {
            painter.drawText(disc, Qt::AlignCenter, count);
            return;
        }
        const QFontMetricsF metrics(painter.font());
        const double glyph = 15;
        // Count and link glyph are centred as one block. With a text height of 25, the block is 40
        // high; the 56 pixel badge has its disc centre at y 27, so the text starts at 7 and the
        // glyph's centre lies at 7 + 25 + 7.5 = 39.5.
        const double top = disc.center().y() - (metrics.height() + glyph) / 2;
        painter.drawText(QRectF(disc.left(), top, disc.width(), metrics.height()), Qt::AlignCenter, count);
        painter.save();
        const QPointF centre(disc.center().x(), top + metrics.height() + glyph / 2);
        // Moving the origin to the glyph's centre before rotating makes the link turn on the spot;
        // its rectangle is laid out around the origin for that reason.
        painter.translate(centre);
        painter.rotate(45);
        CardPalette::paintSymbol(painter, u"link"_s, QRectF(-glyph / 2, -glyph / 2, glyph, glyph), CardPalette::withAlpha(Qt::white, 0.92));
        painter.restore();
    }

private:
    const SimpleFeatureChip &m_chip;
    PressBounceStyle *m_bounce;
};

// The info button: the info symbol, white on the chip's colour, on a white disc.
class ChipInfoButton final : public QAbstractButton
{
public:
    ChipInfoButton(const SimpleFeatureChip &chip, QWidget *parent)
        : QAbstractButton(parent)
        , m_chip(chip)
    {
        setObjectName(u"ChipInfoButton"_s);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(u"Info"_s);
        setFixedSize(int(kInfoSide), int(kInfoSide));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SimpleFeatureChip::Inputs &in = m_chip.inputs();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (in.isInfoOpen)
            PressBounceStyle::scaleAbout(painter, rect(), 1.12);
        const QRectF symbol = QRectF(rect()).adjusted(6, 6, -6, -6);
        QPainterPath disc;
        disc.addEllipse(symbol);
        CardPalette::paintSoftShadow(painter, disc, CardPalette::withAlpha(in.tint, in.isInfoOpen ? 0.5 : 0.25),
            in.isInfoOpen ? 4 : 2, QPointF(0, 0));
        // The white disc stays 2 pixels inside the symbol's edge, so that no white rim shows
        // around the tinted disc painted over it.
        QPainterPath white;
        white.addEllipse(symbol.adjusted(2, 2, -2, -2));
        painter.fillPath(white, Qt::white);
        // The glyph white, its disc in the chip's colour.
        SymbolImage::paint(painter, u"info.circle.fill"_s, symbol, Qt::white, in.tint);
        painter.strokePath(disc, QPen(CardPalette::withAlpha(in.tint, 0.35), 0.75));
    }

private:
    const SimpleFeatureChip &m_chip;
};

} // namespace

SimpleFeatureChip::SimpleFeatureChip(Inputs inputs, CareClock *clock, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_clock(clock ? *clock : CareClock::system())
    , m_motion(new QVariantAnimation(this))
{
    setObjectName(u"SimpleFeatureChip"_s);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_inputs.title);
    // Layouts ask heightForWidth() only if the size policy says that the height depends on the
    // width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_ticker = new FrameTicker(this, m_clock);
    // Frames are wanted all the time only for the cloud style, which never rests. Other chips turn
    // the ticker on in click() for as long as the spinner shows.
    m_ticker->setWanted(m_inputs.cloudStyle);
    connect(m_ticker, &FrameTicker::frame, this, [this] {
        update();
        if (m_badge)
            m_badge->update();
    });

    // The badge button exists only if the inputs hold a badge, so m_badge can be null and is
    // tested wherever it is used. The same goes for m_info.
    if (m_inputs.badge) {
        auto *badge = new ChipBadge(*this, this);
        m_badge = badge;
        // Enter and leave events of the buttons go to the buttons, not to the chip; the filter
        // lets eventFilter() see them.
        badge->installEventFilter(this);
        connect(badge, &QAbstractButton::clicked, this, [this] {
            // The chip's own press feedback and spinner stay out of it.
            if (m_inputs.badgeAction)
                m_inputs.badgeAction();
            else if (m_inputs.action)
                m_inputs.action();
        });
    }
    if (m_inputs.info) {
        m_info = new ChipInfoButton(*this, this);
        m_info->setToolTip(QString());
        m_info->installEventFilter(this);
        connect(m_info, &QAbstractButton::clicked, this, [this] {
            if (m_inputs.onInfoTap)
                m_inputs.onInfoTap();
        });
    }

    // The animation runs from 0 to 1 and serves as the progress between the values drawn when it
    // started and the present targets. From a scale of 1.0 towards a target of 1.1, a progress of
    // 0.5 draws 1.05. The OutBack curve goes past 1 for a moment, which makes the card overshoot
    // and settle.
    m_motion->setStartValue(0.0);
    m_motion->setEndValue(1.0);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double v = value.toDouble();
        m_drawnScale = m_fromScale + (scale() - m_fromScale) * v;
        m_drawnLift = m_fromLift + (lift() - m_fromLift) * v;
        // The painter's transform does not reach child widgets, so the buttons are moved at each
        // step to stay with the card.
        placeButtons();
        update();
    });
}

const SimpleFeatureChip::Inputs &SimpleFeatureChip::inputs() const
{
    return m_inputs;
}

void SimpleFeatureChip::setInfoOpen(bool open)
{
    if (m_inputs.isInfoOpen == open)
        return;
    m_inputs.isInfoOpen = open;
    if (m_info)
        m_info->update();
}

bool SimpleFeatureChip::isHovered() const
{
    return m_hovered;
}

bool SimpleFeatureChip::isPressed() const
{
    return m_pressed;
}

bool SimpleFeatureChip::isBusy() const
{
    return m_busy;
}

bool SimpleFeatureChip::isPulsing() const
{
    return m_pulsing;
}

bool SimpleFeatureChip::isBadgeHovered() const
{
    return m_badgeHovered;
}

// The target of the animation, not what is drawn at the moment. A press wins over hover.
double SimpleFeatureChip::scale() const
{
    if (m_pressed)
        return kPressedScale;
    return m_hovered ? kHoveredScale : 1.0;
}

// A press does not change the lift, so a card pressed under the pointer shrinks but stays raised.
double SimpleFeatureChip::lift() const
{
    return m_hovered ? kHoverLift : 0.0;
}

double SimpleFeatureChip::badgeScale() const
{
    if (!m_inputs.cloudStyle)
        return 1;
    if (m_badgeHovered)
        return 1.12;
    return m_pulsing ? 1 + 0.05 * CardGeometry::breath(m_pulseStart.msecsTo(m_ticker->now()), kPulseMs) : 1;
}

double SimpleFeatureChip::badgeOpacity() const
{
    if (!m_inputs.cloudStyle)
        return 1;
    return m_pulsing ? 0.82 + 0.18 * CardGeometry::breath(m_pulseStart.msecsTo(m_ticker->now()), kPulseMs) : 0.82;
}

// The widget is larger than its card by kOverhang, which gives the shadow, the lift and the badge
// above the top edge somewhere to be drawn. Painting, hit tests and button positions all start
// from this rectangle.
QRectF SimpleFeatureChip::cardRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(kOverhang));
}

QAbstractButton *SimpleFeatureChip::badgeButton() const
{
    return m_badge;
}

QAbstractButton *SimpleFeatureChip::infoButton() const
{
    return m_info;
}

// The centres are relative to the card's top left corner and in the order of kClouds;
// paintClouds() relies on both when it adds the corner and looks up size and opacity by index.
QList<QPointF> SimpleFeatureChip::cloudCentres(const QDateTime &now) const
{
    QList<QPointF> centres;
    const double seconds = CardGeometry::referenceSeconds(now);
    for (const CardGeometry::Cloud &cloud : CardGeometry::kClouds)
        centres << CardGeometry::cloudCentre(cloud, seconds, cardRect().size());
    return centres;
}

const FrameTicker &SimpleFeatureChip::ticker() const
{
    return *m_ticker;
}

// Gives the info button's rectangle in the overlay's coordinates, or an empty value for a chip
// without info. It goes by way of global coordinates, so the overlay need not be an ancestor of
// the chip.
InfoAnchorsKey::Value SimpleFeatureChip::infoAnchor(const QWidget &overlay) const
{
    if (!m_inputs.info || !m_info)
        return {};
    const QPoint topLeft = overlay.mapFromGlobal(m_info->mapToGlobal(QPoint(0, 0)));
    return { { m_inputs.infoID, QRectF(QRect(topLeft, m_info->size())) } };
}

InfoAnchorsKey::Value SimpleFeatureChip::infoAnchors(const QWidget &container, const QWidget &overlay)
{
    InfoAnchorsKey::Value merged = InfoAnchorsKey::defaultValue();
    // Chips nested deeper than the container's own children are left out. isVisibleTo() skips
    // those hidden within the container, yet still counts the others while the container itself is
    // not on screen.
    for (const SimpleFeatureChip *chip : container.findChildren<SimpleFeatureChip *>(Qt::FindDirectChildrenOnly)) {
        if (chip->isVisibleTo(&container))
            InfoAnchorsKey::reduce(merged, chip->infoAnchor(overlay));
    }
    return merged;
}

bool SimpleFeatureChip::hasHeightForWidth() const
{
    return true;
}

// Adds up the same distances that paintCard() uses, so the two have to change together. A title 16
// high and a subtitle 28 high give 28 + 34 + 8 + 16 + 8 + 28 = 122. That is raised to
// kMinimumHeight if lower and rounded up so the last line is not cut, and the overhang comes on
// top.
int SimpleFeatureChip::heightForWidth(int width) const
{
    const double inner = width - kOverhang.left() - kOverhang.right() - 2 * kChipPadding;
    QTextLayout subtitle(m_inputs.subtitle, chipSubtitleFont());
    const double subtitleHeight = m_inputs.subtitle.isEmpty() ? 0 : CardText::layOutLines(subtitle, inner);
    const double content = 2 * kChipPadding + kTileSide + 8 + QFontMetricsF(chipTitleFont()).height() + 8 + subtitleHeight;
    return int(std::ceil(std::max(kMinimumHeight, content))) + kOverhang.top() + kOverhang.bottom();
}

QSize SimpleFeatureChip::sizeHint() const
{
    const int width = 240 + kOverhang.left() + kOverhang.right();
    return QSize(width, heightForWidth(width));
}

QSize SimpleFeatureChip::minimumSizeHint() const
{
    const int width = 120 + kOverhang.left() + kOverhang.right();
    return QSize(width, int(kMinimumHeight) + kOverhang.top() + kOverhang.bottom());
}

// Runs the whole course of a click, for the mouse handler as well as for direct callers. The
// pressed look and the spinner end after their own fixed times, whatever the action does and
// however long it takes.
void SimpleFeatureChip::click()
{
    setPressed(true);
    m_busy = true;
    m_ticker->setWanted(true);
    update();
    m_clock.after(std::chrono::milliseconds(kPressReleaseMs), this, [this] { setPressed(false); });
    // From the main queue once this event is done, never from inside it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // An action is optional; without one the chip still gives its feedback. The call is
            // queued with the chip as its context, so Qt drops it if the chip is destroyed first.
            if (m_inputs.action)
                m_inputs.action();
        },
        Qt::QueuedConnection);
    m_clock.after(std::chrono::milliseconds(kBusyMs), this, [this] {
        // The earliest pending clearing ends the spinner; later ones find it ended.
        m_busy = false;
        // Goes back to the resting state of the ticker, not simply to off, because the clouds need
        // frames after the spinner has gone.
        m_ticker->setWanted(m_inputs.cloudStyle);
        update();
    });
}

void SimpleFeatureChip::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    restartMotion(300, QEasingCurve::OutBack);
}

// Callers change m_hovered or m_pressed first, since the running animation reads its targets from
// them. Starting from the drawn values, not from the former target, keeps the card from jumping
// when one motion interrupts another.
void SimpleFeatureChip::restartMotion(int durationMs, QEasingCurve::Type curve)
{
    m_motion->stop();
    m_fromScale = m_drawnScale;
    m_fromLift = m_drawnLift;
    m_motion->setDuration(durationMs);
    m_motion->setEasingCurve(curve);
    m_motion->start();
}


// Going down takes 80 ms without overshoot, coming back 300 ms with it. An unchanged state returns
// early, so when two clicks overlap, the second release does not start the motion again.
void SimpleFeatureChip::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    restartMotion(pressed ? 80 : 300, pressed ? QEasingCurve::OutCubic : QEasingCurve::OutBack);
}

// QTransform applies the last call to a point first: the centre moves to the origin, the scale
// acts, the centre moves back and the lift comes last, unscaled. With the centre at (100, 60), a
// scale of 1.1 and a lift of 2, the point (0, 60) lands on (-10, 58).
QTransform SimpleFeatureChip::cardTransform() const
{
    const QPointF c = cardRect().center();
    QTransform t;
    t.translate(0, -m_drawnLift);
    t.translate(c.x(), c.y());
    t.scale(m_drawnScale, m_drawnScale);
    t.translate(-c.x(), -c.y());
    return t;
}

void SimpleFeatureChip::placeButtons()
{
    const QRectF card = cardRect();
    const QTransform t = cardTransform();
    // Only the centre goes through the transform. The button keeps its own size and is set to
    // whole pixels, as widgets cannot lie between them.
    const auto place = [&t](QWidget *button, const QRectF &rest) {
        const QPointF centre = t.map(rest.center());
        button->move(QPoint(int(std::lround(centre.x() - rest.width() / 2)), int(std::lround(centre.y() - rest.height() / 2))));
    };
    if (m_badge) {
        const double side = m_badge->width();
        // The shift moves the badge inwards from the right edge and up over the top edge. With the
        // card's right at 200 and its top at 20, a cloud badge 56 wide rests at x 200 - 56 - 10 =
        // 134 and y 20 - 12 = 8.
        const QPointF shift = m_inputs.cloudStyle ? QPointF(10, 12) : QPointF(6, 11);
        place(m_badge, QRectF(card.right() - side - shift.x(), card.top() - shift.y(), side, side));
    }
    if (m_info) {
        // Many animation steps round to the same pixel, so the signal goes out only if the button
        // really moved.
        const QRect before = m_info->geometry();
        place(m_info, QRectF(card.right() - kInfoSide, card.bottom() - kInfoSide, kInfoSide, kInfoSide));
        if (m_info->geometry() != before)
            Q_EMIT infoAnchorChanged();
    }
}

void SimpleFeatureChip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void SimpleFeatureChip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

// A press on the overhang or with another button is ignored and passes on to the parent. A valid
// one is only remembered; the pressed look and the action wait for the release.
void SimpleFeatureChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !cardRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_mouseDown = true;
    event->accept();
}

void SimpleFeatureChip::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasDown = m_mouseDown;
    m_mouseDown = false;
    if (event->button() != Qt::LeftButton || !wasDown) {
        event->ignore();
        return;
    }
    event->accept();
    // Letting go outside the card cancels the click.
    if (cardRect().contains(event->position()))
        click();
}

void SimpleFeatureChip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void SimpleFeatureChip::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A move leaves the buttons where they are within the chip, but it changes the info button's
    // place in an overlay, so listeners have to ask for the anchor again.
    Q_EMIT infoAnchorChanged();
}

void SimpleFeatureChip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeButtons();
    // The pulse starts the first time the chip is shown. Later shows keep m_pulseStart, so the
    // breathing continues in phase.
    if (m_inputs.cloudStyle && !m_pulsing) {
        m_pulsing = true;
        m_pulseStart = m_ticker->now();
    }
}

// Watches the pointer entering and leaving the two buttons and passes each event on, so they still
// react themselves. Badge hover is recorded for the cloud style only, so a plain badge keeps its
// normal glow.
bool SimpleFeatureChip::eventFilter(QObject *watched, QEvent *event)
{
    const bool enter = event->type() == QEvent::Enter;
    if (enter || event->type() == QEvent::Leave) {
        if (watched == m_badge && m_inputs.cloudStyle) {
            m_badgeHovered = enter;
            m_badge->update();
        } else if (watched == m_info && m_inputs.onInfoHover) {
            m_inputs.onInfoHover(enter);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SimpleFeatureChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(cardTransform());
    paintCard(painter, cardRect());
}

void SimpleFeatureChip::paintCard(QPainter &painter, const QRectF &card)
{
    const QColor tint = m_inputs.tint;
    const QPainterPath outline = chipOutline(card);
    CardPalette::paintSoftShadow(painter, outline, CardPalette::withAlpha(tint, m_hovered ? 0.22 : 0.08), m_hovered ? 6 : 2.5,
        QPointF(0, m_hovered ? 6 : 2));
    const QColor base = palette().color(QPalette::Base);
    // Mixes the tint into the base as an opaque colour, so the shadow painted beforehand cannot
    // show through the card. For a channel with base 1.0 and tint 0.2, an alpha of 0.12 gives 1.0
    // - 0.8 * 0.12 = 0.904.
    const auto wash = [&base, &tint](double alpha) {
        return QColor::fromRgbF(float(base.redF() + (tint.redF() - base.redF()) * alpha),
            float(base.greenF() + (tint.greenF() - base.greenF()) * alpha), float(base.blueF() + (tint.blueF() - base.blueF()) * alpha));
    };
    QLinearGradient fill(card.topLeft(), card.bottomLeft());
    fill.setColorAt(0, base);
    fill.setColorAt(1, wash(m_hovered ? 0.12 : 0.06));
    painter.fillPath(outline, fill);
    if (m_inputs.cloudStyle)
        paintClouds(painter, card);

    // Half a pixel of inset keeps the 1 pixel strokes inside the card's edge.
    const QPainterPath inner = chipOutline(card.adjusted(0.5, 0.5, -0.5, -0.5));
    QLinearGradient highlight(card.topLeft(), QPointF(card.left(), card.center().y()));
    highlight.setColorAt(0, CardPalette::withAlpha(Qt::white, 0.5));
    highlight.setColorAt(1, CardPalette::withAlpha(Qt::white, 0));
    painter.strokePath(inner, QPen(QBrush(highlight), 1));
    painter.strokePath(inner, QPen(m_hovered ? CardPalette::withAlpha(tint, 0.35) : CardPalette::withAlpha(CardPalette::primary(*this), 0.05), 1));

    const QRectF tile(card.left() + kChipPadding, card.top() + kChipPadding, kTileSide, kTileSide);
    paintTile(painter, tile);
    const double width = card.width() - 2 * kChipPadding;
    const QFontMetricsF titleMetrics(chipTitleFont());
    const QRectF title(tile.left(), tile.bottom() + 8, width, titleMetrics.height());
    painter.setFont(chipTitleFont());
    painter.setPen(CardPalette::primary(*this));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(m_inputs.title, Qt::ElideRight, width));
    // Font and width are the same as in heightForWidth(), so the lines break alike and fit the
    // height that was asked for.
    QTextLayout subtitle(m_inputs.subtitle, chipSubtitleFont());
    CardText::layOutLines(subtitle, width);
    painter.setPen(CardPalette::secondary(*this));
    subtitle.draw(&painter, QPointF(tile.left(), title.bottom() + 8));
}

void SimpleFeatureChip::paintClouds(QPainter &painter, const QRectF &card)
{
    painter.save();
    // Intersecting keeps a clip that is already set and cuts the clouds off at the rounded
    // corners; restore() lifts it again for the tile and the text.
    painter.setClipPath(chipOutline(card), Qt::IntersectClip);
    const QList<QPointF> centres = cloudCentres(m_ticker->now());
    for (qsizetype i = 0; i < centres.size(); ++i) {
        const CardGeometry::Cloud &cloud = CardGeometry::kClouds[std::size_t(i)];
        const QPointF c = centres[i] + card.topLeft();
        CardPalette::paintSymbol(painter, u"cloud.fill"_s, QRectF(c.x() - cloud.size / 2, c.y() - cloud.size / 2, cloud.size, cloud.size),
            CardPalette::withAlpha(m_inputs.tint, cloud.opacity));
    }
    painter.restore();
}

void SimpleFeatureChip::paintTile(QPainter &painter, const QRectF &tile)
{
    const QColor tint = m_inputs.tint;
    QPainterPath path;
    path.addRoundedRect(tile, 9, 9);
    CardPalette::paintSoftShadow(painter, path, CardPalette::withAlpha(tint, m_hovered ? 0.3 : 0.16), m_hovered ? 2.5 : 1.5, QPointF(0, 1));
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, CardPalette::withAlpha(tint, 0.28));
    fill.setColorAt(1, CardPalette::withAlpha(tint, 0.13));
    painter.fillPath(path, fill);
    QLinearGradient edge(tile.topLeft(), tile.bottomLeft());
    edge.setColorAt(0, CardPalette::withAlpha(Qt::white, 0.55));
    edge.setColorAt(1, CardPalette::withAlpha(Qt::white, 0));
    QPainterPath inner;
    // The radius shrinks by the same half pixel as the rectangle, 9 to 8.5, so the edge runs
    // parallel to the tile's corners.
    inner.addRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    painter.strokePath(inner, QPen(QBrush(edge), 1));
    const QPointF c = tile.center();
    // While the chip is busy, the spinner takes the place of the symbol.
    if (m_busy) {
        // A small indeterminate spinner at 0.8 of its size, turning once a second.
        const double r = 6.4;
        // The angle comes from the clock alone, so no state is kept between frames. At 250 ms into
        // a second the turn is 0.25, which is -90 degrees or -1440 in the sixteenths drawArc()
        // expects. Negative angles run clockwise, and the arc of 270 degrees leaves a quarter
        // open.
        const double turn = double(m_ticker->now().toMSecsSinceEpoch() % 1000) / 1000.0;
        painter.save();
        painter.setPen(QPen(CardPalette::secondary(*this), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int(-turn * 360 * 16), 270 * 16);
        painter.restore();
        return;
    }
    CardPalette::paintSymbol(painter, m_inputs.symbol, QRectF(c.x() - 7.5, c.y() - 7.5, 15, 15), tint);
}
