/*
 * Holds the chips in a scroll area whose bars are hidden but still keep the position and range.
 * Changes of the bar, and resizes of viewport or content, lead to refreshEnds(), which compares
 * offset and lengths along the one axis and switches the end badges. setFocusID() animates that
 * same bar, so the badges keep up during a focus scroll too.
 */
#include "JunkCurtain/Views/CurtainScroll.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "JunkCurtain/Views/CurtainScrollIndicator.h"
#include "JunkCurtain/Views/EdgeAutoScroll.h"

CurtainScroll::CurtainScroll(Qt::Orientation axis, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_area(new QScrollArea(this))
    , m_autoScroll(nullptr)
    , m_back(new CurtainScrollIndicator(axis == Qt::Horizontal ? Qt::LeftEdge : Qt::TopEdge, this))
    , m_forward(new CurtainScrollIndicator(axis == Qt::Horizontal ? Qt::RightEdge : Qt::BottomEdge, this))
    , m_focusScroll(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(true);
    m_area->setAutoFillBackground(false);
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setWidget(content);
    // The strip's background lies behind the whole container; setWidget() turns this on.
    content->setAutoFillBackground(false);
    // The lengths that refreshEnds() compares belong to these two widgets, so their resizes have
    // to be watched from here.
    m_area->viewport()->installEventFilter(this);
    content->installEventFilter(this);

    QScrollBar *bar = axis == Qt::Horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &CurtainScroll::refreshEnds);
    connect(bar, &QScrollBar::rangeChanged, this, &CurtainScroll::refreshEnds);
    m_focusScroll = new QPropertyAnimation(bar, "value", this);
    m_focusScroll->setDuration(kFocusMs);
    m_focusScroll->setEasingCurve(QEasingCurve::InOutQuad);
    m_autoScroll = new EdgeAutoScroll(m_area, axis == Qt::Horizontal, this);
    placeIndicators();
}

Qt::Orientation CurtainScroll::axis() const
{
    return m_axis;
}

QScrollArea *CurtainScroll::area() const
{
    return m_area;
}

EdgeAutoScroll *CurtainScroll::autoScroll() const
{
    return m_autoScroll;
}

QWidget *CurtainScroll::content() const
{
    return m_area->widget();
}

double CurtainScroll::offset() const
{
    const QScrollBar *bar = m_axis == Qt::Horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    return bar->value();
}

double CurtainScroll::viewportLength() const
{
    const QWidget *viewport = m_area->viewport();
    return m_axis == Qt::Horizontal ? viewport->width() : viewport->height();
}

double CurtainScroll::contentLength() const
{
    // Null once the content has been deleted or taken out of the area; the length is then 0.
    const QWidget *inside = m_area->widget();
    if (!inside)
        return 0;
    return m_axis == Qt::Horizontal ? inside->width() : inside->height();
}

CurtainScrollEnds CurtainScroll::ends() const
{
    return CurtainScrollEnds::of(offset(), contentLength(), viewportLength());
}

QWidget *CurtainScroll::backIndicator() const
{
    return m_back;
}

QWidget *CurtainScroll::forwardIndicator() const
{
    return m_forward;
}

bool CurtainScroll::focusScrollRunning() const
{
    return m_focusScroll->state() == QAbstractAnimation::Running;
}

std::optional<QUuid> CurtainScroll::focusID() const
{
    return m_focusID;
}

void CurtainScroll::setFocusID(const std::optional<QUuid> &id)
{
    if (id == m_focusID)
        return;
    // Kept even if nothing scrolls. Passing no id clears it, after which the same id centres its
    // chip again.
    m_focusID = id;
    if (!id || !content())
        return;
    const QString wanted = id->toString(QUuid::WithoutBraces);
    QWidget *chip = nullptr;
    for (QWidget *candidate : content()->findChildren<QWidget *>()) {
        if (candidate->property(kScrapIDProperty).toString() == wanted) {
            chip = candidate;
            break;
        }
    }
    // Asks only whether something between the chip and the content is hidden, so a curtain not yet
    // on screen can still be scrolled to its chip.
    if (!chip || !chip->isVisibleTo(content()))
        return;
    // A chip may sit several widgets deep, so its own position would not be in content
    // coordinates.
    const QRect box(chip->mapTo(content(), QPoint(0, 0)), chip->size());
    const double middle = m_axis == Qt::Horizontal ? box.center().x() : box.center().y();
    QScrollBar *bar = m_axis == Qt::Horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    // With a viewport of 300 and a range of 0 to 400, a chip centred at 500 gives 350. One centred
    // at 100 gives -50, which is clamped to 0, so chips near the ends stay off centre.
    const int target = std::clamp(int(middle - viewportLength() / 2), bar->minimum(), bar->maximum());
    // Stopped even if no new scroll follows, or an earlier one would carry on towards the previous
    // chip.
    m_focusScroll->stop();
    if (target == bar->value())
        return;
    m_focusScroll->setStartValue(bar->value());
    m_focusScroll->setEndValue(target);
    m_focusScroll->start();
}

void CurtainScroll::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeIndicators();
}

bool CurtainScroll::eventFilter(QObject *, QEvent *event)
{
    // The filter only looks on: it returns false, so the event still reaches its widget.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        refreshEnds();
    return false;
}

void CurtainScroll::refreshEnds()
{
    const CurtainScrollEnds now = ends();
    m_back->setOn(now.back);
    m_forward->setOn(now.forward);
}

void CurtainScroll::placeIndicators()
{
    const QRect box = rect();
    if (m_axis == Qt::Horizontal) {
        // The badges lie over the chips and outside the layout, so they are placed by hand. In a
        // container 300 wide the forward one starts at x 256 and is 44 deep.
        m_back->setGeometry(0, 0, kIndicatorDepth, box.height());
        m_forward->setGeometry(box.width() - kIndicatorDepth, 0, kIndicatorDepth, box.height());
    } else {
        m_back->setGeometry(0, 0, box.width(), kIndicatorDepth);
        m_forward->setGeometry(0, box.height() - kIndicatorDepth, box.width(), kIndicatorDepth);
    }
    // The scroll area is a sibling that fills the same space, so the badges must be above it to be
    // seen.
    m_back->raise();
    m_forward->raise();
    refreshEnds();
}
