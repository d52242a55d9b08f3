/*
 * Keeps an editor widget placed inside this layer and lets a transparent strip drag it. The strip
 * turns mouse events into translations and passes them to the layer, whose drag object holds the
 * offset; place() then puts editor and strip at the same corner. Resizes of the layer and of the
 * editor lead back to place(). When framed, the editor sits at the origin and no backdrop is
 * painted.
 */
#include "JunkWindow/Views/FloatingEditor.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "JunkWindow/JunkLightboxRules.h"
#include "Foundation/Views/CardPalette.h"

using namespace Qt::StringLiterals;

namespace
{

// Transparent, but it takes every press in its rectangle before the editor beneath it.
class FloatingEditorStrip final : public QWidget
{
public:
    explicit FloatingEditorStrip(FloatingEditor *layer)
        : QWidget(layer)
        , m_layer(layer)
    {
        setObjectName(u"dragStrip"_s);
        setFixedSize(FloatingEditor::kStripSize);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_drag.press(event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Global positions are needed because the strip moves along with the editor: local ones
        // would shift under a still pointer. Nothing is forwarded while the drag yields no
        // translation.
        if (const std::optional<QPointF> translation = m_drag.move(event->globalPosition()))
            m_layer->dragChanged(*translation);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_drag.release())
            m_layer->dragEnded();
    }

private:
    FloatingEditor *m_layer;
    JunkLightboxRules::ThresholdDrag m_drag;
};

} // namespace

FloatingEditor::FloatingEditor(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    setObjectName(u"floatingEditor"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    content->setParent(this);
    content->installEventFilter(this);
    m_strip = new FloatingEditorStrip(this);
    // Comes last because place() moves and raises the strip, which must exist by then.
    place();
}

QWidget *FloatingEditor::content() const
{
    return m_content;
}

QWidget *FloatingEditor::dragStrip() const
{
    return m_strip;
}

QPoint FloatingEditor::dragOffset() const
{
    return m_drag.offset().toPoint();
}

QRect FloatingEditor::contentRect() const
{
    return m_content ? m_content->geometry() : QRect();
}

void FloatingEditor::setFramed(bool framed)
{
    m_framed = framed;
    place();
    update();
}

bool FloatingEditor::isFramed() const
{
    return m_framed;
}

void FloatingEditor::dragChanged(const QPointF &translation)
{
    // A false result means this layer has nothing to lay out or repaint.
    if (!m_drag.dragged(*window(), m_framed, translation))
        return;
    place();
    update();
}

void FloatingEditor::dragEnded()
{
    m_drag.ended();
}

void FloatingEditor::place()
{
    if (!m_content)
        return;
    const QSize size = m_content->size();
    QPoint topLeft;
    if (!m_framed) {
        // No clamping: the editor may go partly or wholly out of sight.
        const QPointF centre = QRectF(rect()).center() + m_drag.offset();
        // An 800 by 600 layer with a 400 by 300 editor and no offset gives (400, 300) - (200, 150)
        // = (200, 150).
        topLeft = (centre - QPointF(size.width() / 2.0, size.height() / 2.0)).toPoint();
    }
    m_content->move(topLeft);
    m_strip->move(topLeft);
    // The strip must stay above the editor, or the editor would take the presses meant for
    // dragging.
    m_strip->raise();
}

void FloatingEditor::paintEvent(QPaintEvent *)
{
    if (m_framed || !m_content)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A parent paints before its children, so the dimming falls behind the editor and not over it.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, kBackdropOpacity));
    QPainterPath card;
    card.addRoundedRect(QRectF(m_content->geometry()), 16, 16);
    CardPalette::paintSoftShadow(painter, card, QColor(0, 0, 0, 84), 30, QPointF());
}

void FloatingEditor::mousePressEvent(QMouseEvent *event)
{
    // The dimmed part takes the press and does nothing with it.
    event->accept();
}

void FloatingEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool FloatingEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The new geometry is already set when this event arrives. place() only moves the editor, so
    // it causes no further resize, and the repaint makes the shadow follow the new size.
    if (watched == m_content && event->type() == QEvent::Resize) {
        place();
        update();
        Q_EMIT contentResized(m_content->size());
    }
    return QWidget::eventFilter(watched, event);
}
