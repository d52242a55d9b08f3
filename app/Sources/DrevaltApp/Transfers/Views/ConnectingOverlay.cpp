/*
 * Dims a sheet and shows a centred card over it while a device is being connected. The constructor
 * builds the card once and leaves the overlay hidden at opacity 0. After that showFor() drives
 * everything: it sets the title, then runs one animation on the opacity effect, whose finished
 * signal hides the widget after a fade out. An event filter on the sheet keeps the two the same
 * size.
 */
#include "Transfers/Views/ConnectingOverlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Foundation/Views/Spinner.h"
#include "Transfers/Views/TransferStyle.h"

using namespace Qt::StringLiterals;

ConnectingOverlay::ConnectingOverlay(QWidget *sheet)
    : QWidget(sheet)
{
    setObjectName(u"connectingOverlay"_s);
    auto *outer = new QVBoxLayout(this);
    auto *card = new QFrame(this);
    card->setObjectName(u"connectingCard"_s);
    card->setMaximumWidth(320);
    card->setStyleSheet(u"QFrame#connectingCard { background: %1; border-radius: 14px; border: 1px solid %2; }"_s.arg(
        palette().color(QPalette::Window).name(),
        InspectorPalette::css(InspectorPalette::faded(palette().color(QPalette::WindowText), 0.08))));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new Spinner(32, card), 0, Qt::AlignHCenter);
    m_title = TransferStyle::plainLabel({}, card);
    m_title->setObjectName(u"connectingTitle"_s);
    m_title->setFont(TransferStyle::headline(this));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    QLabel *detail
        = TransferStyle::plainLabel(u"Setting up a secure link over the tunnel. This can take a few seconds."_s, card);
    detail->setFont(TransferStyle::caption(this));
    detail->setStyleSheet(u"color: %1; border: none"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this))));
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    column->addWidget(detail);
    outer->addWidget(card, 0, Qt::AlignCenter);
    m_card = card;

    // The effect sits on the overlay itself, so dimming, shadow and card fade together.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(150);
    // finished comes at the end of both fades, so the opacity tells them apart: near 0 the overlay
    // hides and stops taking clicks, near 1 it stays.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_opacity->opacity() < 0.5)
            hide();
    });
    sheet->installEventFilter(this);
    setGeometry(sheet->rect());
    hide();
}

// With no name the old title stays, so the card still reads properly while it fades out.
void ConnectingOverlay::showFor(const std::optional<QString> &deviceName)
{
    if (deviceName) {
        m_title->setText(u"Connecting to "_s + (deviceName->isEmpty() ? u"device"_s : *deviceName) + u"…"_s);
        setGeometry(parentWidget()->rect());
        raise();
        show();
    }
    m_fade->stop();
    // Starting from the present opacity avoids a jump when a fade is interrupted: turned round at
    // 0.4, it runs from 0.4 to 0, again in 150 ms.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(deviceName ? 1.0 : 0.0);
    m_fade->start();
}

QString ConnectingOverlay::title() const
{
    return m_title->text();
}

qreal ConnectingOverlay::opacity() const
{
    return m_opacity->opacity();
}

bool ConnectingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The base class does not consume the event, so the sheet still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ConnectingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 46));
    // The card's shadow, 8 down, fading over 20: drawn here, since the overlay's own fade
    // already takes the one graphics effect a widget tree can nest.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF card = QRectF(m_card->geometry()).translated(0, 8);
    // Ten translucent layers, grown by 20 down to 2 pixels, overlap most near the card, which
    // makes the shadow darkest there. Each has alpha 84 / 10 = 8 in integer division.
    for (int step = 10; step >= 1; --step) {
        const qreal grow = step * 2.0;
        painter.setBrush(QColor(0, 0, 0, 84 / 10));
        painter.drawRoundedRect(card.adjusted(-grow, -grow, grow, grow), 14 + grow, 14 + grow);
    }
}

// QWidget would ignore the press, and Qt would then offer it to the sheet below.
void ConnectingOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ConnectingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
