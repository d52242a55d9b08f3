/*
 * Builds a legend entry from a small painted disc and a label styled by
 * ServiceRowView::makeLabel(), so its secondary text matches that of the service rows. Colour and
 * text are fixed at construction.
 */
#include "Service/Views/LegendDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "Service/Views/ServiceRowView.h"

namespace
{

class Dot final : public QWidget
{
public:
    Dot(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The fixed size makes rect() a square, so the ellipse is a circle; without a pen no
        // outline is added to it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

LegendDot::LegendDot(const QColor &color, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_label(label)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new Dot(color, this), 0, Qt::AlignVCenter);
    // The arguments mean 10 points, normal weight and the secondary colour.
    layout->addWidget(ServiceRowView::makeLabel(label, 10, false, true, this), 0, Qt::AlignVCenter);
}

QColor LegendDot::color() const
{
    return m_color;
}

QString LegendDot::label() const
{
    return m_label;
}
